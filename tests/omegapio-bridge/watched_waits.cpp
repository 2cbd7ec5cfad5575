/*
 * Counts a module's waits by pointing its imports at replacements that call on through the
 * addresses saved in `watch`. A wait passes begins, the saved function and then ended, which notes
 * a time-out; a sleep skips that last step. watchWaits has to patch the module first; after that
 * countWaits switches the counting on and off without touching the imports.
 */
#include "watched_waits.h"

#include "import_patch.h"

namespace {

using WaitOne = DWORD(WINAPI*)(HANDLE, DWORD);
using WaitMany = DWORD(WINAPI*)(DWORD, const HANDLE*, BOOL, DWORD);
using SleepFor = void(WINAPI*)(DWORD);

struct Watch {
  WaitOne waitOne;
  WaitMany waitMany;
  SleepFor sleep;
  volatile LONG on;
  volatile LONG bounded;
  volatile LONG timedOut;
};
Watch watch = {WaitForSingleObject, WaitForMultipleObjects, Sleep, 0, 0, 0};

// Exchanging 0 for 0 changes nothing, so this is an atomic read.
bool counting() { return InterlockedCompareExchange(&watch.on, 0, 0) != 0; }

// Counted as it begins, so that a wait still under way shows too.
bool begins(DWORD timeoutMs) {
  const bool bounded = counting() && timeoutMs != 0;
  if (bounded) InterlockedIncrement(&watch.bounded);
  return bounded;
}

// `bounded` was settled as the wait began: a wait begun while counting was off adds no time-out if
// counting starts meanwhile.
DWORD ended(bool bounded, DWORD result) {
  if (bounded && result == WAIT_TIMEOUT) InterlockedIncrement(&watch.timedOut);
  return result;
}

DWORD WINAPI waitOne(HANDLE handle, DWORD timeoutMs) {
  const bool bounded = begins(timeoutMs);
  return ended(bounded, watch.waitOne(handle, timeoutMs));
}

DWORD WINAPI waitMany(DWORD count, const HANDLE* handles, BOOL all, DWORD timeoutMs) {
  const bool bounded = begins(timeoutMs);
  return ended(bounded, watch.waitMany(count, handles, all, timeoutMs));
}

void WINAPI sleepFor(DWORD ms) {
  begins(ms);
  watch.sleep(ms);
}

// `system` takes what the slot held, unless that was the counter already (patched twice).
template <typename F>
bool patch(HMODULE module, const char* name, F replacement, F* system) {
  void* previous = patchImport(module, "KERNEL32.dll", name, reinterpret_cast<void*>(replacement));
  if (previous == nullptr) return false;
  // Saving the replacement as the system's function would make it call itself without end.
  if (previous != reinterpret_cast<void*>(replacement)) *system = reinterpret_cast<F>(previous);
  return true;
}

}  // namespace

bool watchWaits(HMODULE module) {
  const bool one = patch<WaitOne>(module, "WaitForSingleObject", waitOne, &watch.waitOne);
  const bool many = patch<WaitMany>(module, "WaitForMultipleObjects", waitMany, &watch.waitMany);
  const bool sleep = patch<SleepFor>(module, "Sleep", sleepFor, &watch.sleep);
  return one || many || sleep;
}

void countWaits(bool on) {
  if (on) {
    InterlockedExchange(&watch.bounded, 0);
    InterlockedExchange(&watch.timedOut, 0);
  }
  InterlockedExchange(&watch.on, on ? 1 : 0);
}

WaitsSeen waitsSeen() {
  return {InterlockedCompareExchange(&watch.bounded, 0, 0), InterlockedCompareExchange(&watch.timedOut, 0, 0)};
}
