// The waits of a module, seen from its test: its imports of WaitForSingleObject,
// WaitForMultipleObjects and Sleep pointed at counters that call the system's own. Shows whether
// code waited with a bound, and whether a wait ended by that bound rather than by what it
// waited for, without timing anything. Any thread; the counts are kept while watching is on.
#pragma once

#include <windows.h>

struct WaitsSeen {
  LONG bounded;   // waits with a time-out other than 0, and sleeps of more than 0 ms, begun
  LONG timedOut;  // of those waits, the ones that ended by their time-out
};

// Patches `module`'s imports; false when it has none of the three.
bool watchWaits(HMODULE module);
// Starts counting from zero, or stops counting.
void countWaits(bool on);
WaitsSeen waitsSeen();
