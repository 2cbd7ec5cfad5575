// Ctrl+C, Ctrl+Break and the console's closing at any moment: the board is left as a stop
// leaves it (0.0 on every channel played, interrupt removed, driver closed) before the
// process ends.
#pragma once

// Main thread, first thing. False when the handler cannot be installed.
bool watchConsoleStop();
// Any thread: whether a stop was asked for, and by what ("Ctrl+C" and so on).
bool stopAsked();
const char* stopCause();
// Main thread, once the board is left safe: a console that is closing may now end the process.
void consoleStopDone();
