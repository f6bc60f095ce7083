/*
 * Looks for a UTF-8 character locale in the current setting, then the environment, then three
 * fixed names, checking the codeset each time because setlocale can succeed with a different
 * encoding.
 */
#include "host/utf8_locale.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <initializer_list>

namespace halvern {

namespace {

bool ctype_is_utf8() {
  const char* set = nl_langinfo(CODESET);
  return set && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
}

}  // namespace

bool use_utf8_character_locale() {
  if (ctype_is_utf8()) return true;
  if (std::setlocale(LC_CTYPE, "") && ctype_is_utf8()) return true;
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
    if (std::setlocale(LC_CTYPE, name) && ctype_is_utf8()) return true;
  return false;
}

}  // namespace halvern
