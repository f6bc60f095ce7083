// The desktop window as the front end uses it.
#pragma once
#include "host/host_window.h"
