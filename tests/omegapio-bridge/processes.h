// Processes as the tests of the 64-bit DLL look for them: the helper that a DLL started.
#pragma once

#include <windows.h>

// The id of a running qoromegapiox86host.exe whose parent is `parentId`, or 0.
DWORD findHelper(DWORD parentId);
// Whether a process of this id still runs.
bool processRuns(DWORD id);
