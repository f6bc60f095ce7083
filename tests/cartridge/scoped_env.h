// Moved to the shared test support.
#pragma once
#include "support/scoped_env.h"
