// The 64-bit DLL's side of its helper process: starting it with the unnamed objects it
// shares, calling it, and ending it. Used on the calling Java thread, one call at a time.
#pragma once

#include <windows.h>

#include <cstdint>

#include "bridge_link.h"

struct HelperProcess {
  HANDLE process;   // null when no helper runs
  HANDLE mapping;
  BridgeLink link;
};

enum HelperStart {
  HelperStarted,
  HelperMissing,        // no helper program at the path
  HelperNotStarted,     // CreateProcess failed otherwise
  HelperNoDriver,       // the helper could not load PIODA.dll
  HelperEndedAtStart,   // it ended before it answered
  HelperSilent,         // it did not answer in time (and was ended)
};

// Starts `program` and waits, at most `timeoutMs`, for its first answer. On failure nothing
// is left open; `exitCode` (may be null) gets the helper's exit code where it ended.
HelperStart startHelper(const wchar_t* program, uint32_t timeoutMs, HelperProcess* helper,
                        DWORD* exitCode);
// The request written into helper->link.shared, answered within `timeoutMs`. A helper that
// ended, or that did not answer in time, is ended and released: false, and helper->process
// is null afterwards.
bool callHelper(HelperProcess* helper, uint32_t timeoutMs);
// Asks the helper to stop the board and end, waits up to `graceMs` for it, ends it if it is
// still there, and releases everything.
void endHelper(HelperProcess* helper, uint32_t graceMs);
// The path of the helper program beside the module that holds this code; false when it
// does not fit in `size` characters.
bool helperPathBesideThisModule(wchar_t* path, DWORD size);
