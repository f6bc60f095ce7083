#pragma once

// One setting of one section set in place: comments, order and every other key survive.
// A null value is written as empty. Path, section and key must not be null.
void launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value);
