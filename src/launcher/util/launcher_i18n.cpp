/*
 * Returns the caller's own pointer, so nothing is copied.
 */
#include "launcher/util/launcher_i18n.h"

const char* launcher_i18n_language() { return "en"; }

// Null becomes "", so the result is never null.
const char* launcher_i18n_text(const char* text) { return text ? text : ""; }
