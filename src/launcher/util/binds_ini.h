// Small text and file helpers shared by the binding stores.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

enum class BindsRead { Ok, Missing, Failed };

// Reads a binding file whole (regular files only, within the cap); error says why it failed.
BindsRead binds_read(const char* path, std::string& out, std::string* error = nullptr);
// Replaces the file through a temporary file and rename. A file that exists but cannot be read
// is never replaced: false then, as on any write failure (error says why).
bool binds_write(const char* path, const std::string& text, std::string* error = nullptr);
// Whether binds_write could replace path: a readable file or nothing is there, and a temporary
// file can be made beside it (made and removed at once). error says why not.
bool binds_writable(const char* path, std::string* error);
// The reason of a file error ("<path>: cannot open: ..."), without the path (or the name of the
// temporary file beside it) in front.
std::string binds_error_reason(const std::string& error, const char* path);

// The lines fgets with a buffer of buf_size bytes would give: each line with its line feed
// removed, a line longer than buf_size - 1 characters given in pieces.
std::vector<std::string> binds_fgets_lines(const std::string& text, size_t buf_size);
// Lines at each LF with a CR before it dropped; a last piece without LF only when not empty.
std::vector<std::string> binds_split_lines(const std::string& text);
// Lines joined, each followed by one line feed.
std::string binds_join_lines(const std::vector<std::string>& lines);

// SDL's names of keys, controller buttons and axes; null for a code SDL has none for. Codes come
// from files and may be anything: only values inside SDL's own range are made into its enums.
const char* binds_scancode_name(int code);
const char* binds_pad_button_name(int code);
const char* binds_pad_axis_name(int code);

// The name of a section line: the text after its '[' up to the first ']', or to the end.
std::string binds_bracket_name(const std::string& line);

bool binds_is_blank(char c);    // blank or tab
bool binds_is_space(char c);    // isspace in the "C" locale
std::string binds_trim(std::string_view s);               // isspace at both ends
std::string binds_trim_blanks(std::string_view s);        // blanks and tabs at both ends
std::string binds_lower(std::string_view s);
bool binds_equal_nocase(std::string_view a, std::string_view b);

// Copies text (null as empty) into out of size bytes, cut to size - 1 characters.
void binds_copy(char* out, size_t size, const char* text);
// The same with control characters removed and UTF-8 sequences never cut in half: for text from
// devices that is shown or stored.
void binds_copy_clean(char* out, size_t size, const char* text);
std::string binds_clean(const char* text);

// atoi in the "C" locale: leading white space, an optional sign, digits; 0 when there are none.
int binds_atoi(std::string_view s);
std::string binds_itoa(long long v);

// The aliases the keyboard readers accept for names SDL does not know, matched on the first 31
// characters lower-cased; extended adds the PlayStation reader's alt keys, mouse buttons and
// "none". 0 for anything else.
int binds_alias_scancode(std::string_view name, bool extended);
// SDL's scancode of a name, else the alias.
int binds_scancode_from_name(std::string_view name, bool extended);
// SDL's name of a scancode, or "None" when it has none.
std::string binds_scancode_value(int code);

// "Controller", "Controller %s" (GUID under eight characters) or "Controller …%s" with the last
// eight characters: a pad without a usable name.
std::string binds_fallback_pad_name(const char* guid);
// Empty or "Gamepad": SDL had no name for the pad.
bool binds_name_unusable(const char* name);
