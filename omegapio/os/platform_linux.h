// Linux only (libqoromegapiox86win.so): what the driver linked into the library uses to
// signal the interrupt event, as the board's driver signals it on Windows (SetEvent).
#pragma once

#include "platform.h"

// Sets the auto-reset event: the next wait, or the one under way, is satisfied and resets
// it. Signals that come while it is set are merged. Any thread.
void platformSignalEvent(PlatformEvent event);
