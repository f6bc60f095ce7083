// Text lookup for the launcher's labels: English only, texts pass through unchanged.
#pragma once

const char* launcher_i18n_language();
const char* launcher_i18n_text(const char* text);
