// Pass/fail bookkeeping: one line per failed check, a summary line at the end.
#pragma once

// Counts the check; prints the formatted message when it failed. Returns ok.
bool check(bool ok, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Prints "N passed, N failed"; the process exit code: 0 only when nothing failed.
int finishChecks();
