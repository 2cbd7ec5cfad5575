// PIODA.dll loaded at run time, so that the check can say what is wrong where the library
// would not load at all: where it looked, the file's version, why Windows refused it. Binds
// the nine functions of pioda.h by ordinal; this file defines them as calls through the
// bound addresses, so code written against pioda.h (engine/board_timer.cpp) runs unchanged.
// Main thread, before the board is touched.
#pragma once

#include "check_status.h"

// Prints each step; CheckOk once all nine functions are bound.
CheckStatus loadDriver();
