// The 64-bit DLL's side of its helper process: starting it with the unnamed objects it
// shares, calling it, and ending it. Used on the calling Java thread, one call at a time.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "bridge_link.h"

struct HelperProcess {
  HANDLE process;   // null when no helper runs
  HANDLE mapping;
  BridgeLink link;
  // A helper given up that did not end within the bound: it may still hold the driver, so no
  // other may start until it has ended. Kept when the rest is released.
  HANDLE unended;
  DWORD unendedId;
};

enum HelperStart {
  HelperStarted,
  HelperMissing,        // no helper program at the path
  HelperNotStarted,     // CreateProcess failed otherwise: detail = the Windows error
  HelperNoDriver,       // PIODA.dll or a DLL it needs could not be loaded: detail = the exit code
  HelperOtherBuild,     // a helper of another build: detail = its answer, or its exit code
  HelperEndedAtStart,   // it ended before it answered: detail = the exit code
  HelperSilent,         // it did not answer in time (and was ended)
  HelperUnended,        // a helper given up earlier still runs: none started
};

struct HelperStartResult {
  HelperStart start;
  DWORD detail;
  bool answered;  // HelperOtherBuild: detail is its answer, not an exit code
};

// Starts `program` at the JVM's priority class and waits, at most `timeoutMs`, for its first
// answer. On failure nothing is left open, except a helper that could not be ended
// (helper->unended).
HelperStartResult startHelper(const std::wstring& program, uint32_t timeoutMs, HelperProcess* helper);

enum HelperCall { HelperAnswered, HelperEnded, HelperTimedOut };
// The request written into helper->link.shared, answered within `timeoutMs`. A helper that
// ended, or that did not answer in time, is ended (a bounded wait) and released; one that
// would not end is kept in helper->unended.
HelperCall callHelper(HelperProcess* helper, uint32_t timeoutMs);
// Whether the running helper's process has ended (it died while idle).
bool helperHasEnded(const HelperProcess& helper);
// Releases a helper that has ended.
void releaseHelper(HelperProcess* helper);
// Whether a helper given up earlier still runs; one that has ended meanwhile is forgotten.
bool unendedHelperRuns(HelperProcess* helper);
// Gives the helper the JVM's priority class.
void matchPriority(const HelperProcess& helper);
// Asks the helper to stop the board and end, waits for nothing, and releases everything
// (the DLL's unload, under the loader lock).
void tellHelperToEnd(HelperProcess* helper);
// Asks the helper to stop the board and end, waits up to `graceMs` for it, ends it if it is
// still there (a bounded wait), and releases everything.
void endHelper(HelperProcess* helper, uint32_t graceMs);
// The path of the helper program beside the module that holds this code, in the `\\?\` form
// where it is too long for the plain one; empty when it cannot be had.
std::wstring helperPathBesideThisModule();
// Where the helper's PIODA.dll would come from, for a helper that could not load it.
enum DriverFound { DriverBeside, DriverOnSearchPath, DriverNowhere };
DriverFound findDriver(const std::wstring& helperProgram);
