/*
 * Finds a helper by walking a snapshot of the system's process list, and tests whether an id still
 * runs by a zero-length wait on its process handle.
 */
#include "processes.h"

#include <tlhelp32.h>

#include <cwchar>

DWORD findHelper(DWORD parentId) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  DWORD found = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && found == 0;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == parentId && _wcsicmp(entry.szExeFile, L"qoromegapiox86host.exe") == 0) {
      found = entry.th32ProcessID;
    }
  }
  CloseHandle(snapshot);
  return found;
}

bool processRuns(DWORD id) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
  if (process == nullptr) return false;
  // A process handle becomes signalled when the process ends, so a timeout means it still runs.
  const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return runs;
}
