// Check counting and failure lines, without the C library: the old-ABI program has none.
// Each harness supplies writeOut.
#pragma once

void writeOut(const char* text, unsigned length);

// Prints "<what>: got <got>, want <want>" on a mismatch; counts the check either way.
bool checkEqual(const char* what, unsigned long long got, unsigned long long want);
bool checkTrue(const char* what, bool ok);
// Prints "N passed, N failed"; the process's exit status.
int reportSummary();
