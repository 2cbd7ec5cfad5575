// Processes as the tests of the 64-bit DLL see them: the helper that a DLL started.
#pragma once

#include <windows.h>

// The id of a running qoromegapiox86host.exe whose parent is `parentId`, or 0.
DWORD findHelper(DWORD parentId);
// How many qoromegapiox86host.exe whose parent is `parentId` run.
int countHelpers(DWORD parentId);
// Terminates a process, as a crash would, and waits for its end (a 30 s guard against a hang).
bool killProcess(DWORD id);
// Whether a process of this id still runs.
bool processRuns(DWORD id);
// Suspends or resumes every thread of a process: a hung helper, as far as the DLL can tell.
bool suspendProcess(DWORD id, bool suspend);
