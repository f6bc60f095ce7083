// The compiled-overlay side of self-heal as the miss handler, the reports and the front end
// call it.
#pragma once

#include "runtime/selfheal/overlay/overlay.h"
