/*
 * Finds, counts, ends and pauses processes through Toolhelp snapshots and short-lived handles.
 * findHelper and countHelpers share forEachHelper, whose visitor answers whether to go on: the
 * first stops at one match, the second goes through to the end. Every call takes a fresh snapshot
 * and closes its handles before it returns, so callers hold nothing but ids.
 */
#include "processes.h"

#include <tlhelp32.h>

#include <cwchar>

namespace {

template <typename Visit>
void forEachHelper(DWORD parentId, Visit visit) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == parentId && _wcsicmp(entry.szExeFile, L"qoromegapiox86host.exe") == 0 &&
        processRuns(entry.th32ProcessID) && !visit(entry.th32ProcessID)) {
      break;
    }
  }
  CloseHandle(snapshot);
}

}  // namespace

DWORD findHelper(DWORD parentId) {
  DWORD found = 0;
  forEachHelper(parentId, [&](DWORD id) {
    found = id;
    return false;
  });
  return found;
}

int countHelpers(DWORD parentId) {
  int count = 0;
  forEachHelper(parentId, [&](DWORD) {
    ++count;
    return true;
  });
  return count;
}

bool killProcess(DWORD id) {
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
  if (process == nullptr) return false;
  TerminateProcess(process, 9);
  const bool ended = WaitForSingleObject(process, 30000) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

bool processRuns(DWORD id) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
  if (process == nullptr) return false;
  // A process handle is signalled once the process has ended, so a wait of 0 ms that times out
  // means it still runs.
  const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return runs;
}

bool suspendProcess(DWORD id, bool suspend) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int done = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != id) continue;
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
    if (thread == nullptr) continue;
    // Both calls return the earlier suspend count, or -1 on failure. The counts nest: a thread
    // suspended twice needs two resumes.
    if ((suspend ? SuspendThread(thread) : ResumeThread(thread)) != static_cast<DWORD>(-1)) ++done;
    CloseHandle(thread);
  }
  CloseHandle(snapshot);
  return done > 0;
}
