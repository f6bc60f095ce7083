// What the front end calls of self-heal: the miss log, the overlay loader and the exit reports.
#pragma once

#include "runtime/selfheal/overlay_api.h"
#include "runtime/selfheal/self_heal.h"
