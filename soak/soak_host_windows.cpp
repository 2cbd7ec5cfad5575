// Windows services of the soak, under wine, for both builds: the real DLL called as the JVM
// would (omegapio_client), the environment, time, threads, memory, and the handles the DLL
// opens through its patched kernel imports. What each DLL needs besides: soak_host_dll32.cpp,
// soak_host_dll64.cpp.
#include "soak_host.h"

#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <set>

#include "import_patch.h"
#include "soak_host_windows.h"

OmegaPio soakPio;

namespace {

SRWLOCK heapLock = SRWLOCK_INIT;
SRWLOCK handleLock = SRWLOCK_INIT;
std::set<HANDLE>* libraryHandles = new std::set<HANDLE>;

decltype(&CloseHandle) realCloseHandle;

BOOL WINAPI trackedCloseHandle(HANDLE handle) {
  AcquireSRWLockExclusive(&handleLock);
  libraryHandles->erase(handle);
  ReleaseSRWLockExclusive(&handleLock);
  return realCloseHandle(handle);
}

}  // namespace

HANDLE soakRememberHandle(HANDLE handle) {
  if (handle != nullptr) {
    AcquireSRWLockExclusive(&handleLock);
    libraryHandles->insert(handle);
    ReleaseSRWLockExclusive(&handleLock);
  }
  return handle;
}

void* soakPatchImport(HMODULE library, const char* dll, const char* name, void* replacement) {
  void* original = patchImport(library, dll, name, replacement);
  if (original == nullptr) std::fprintf(stderr, "cannot patch the library's import %s\n", name);
  return original;
}

bool soakTrackCloseHandle(HMODULE library) {
  realCloseHandle = reinterpret_cast<decltype(&CloseHandle)>(
      soakPatchImport(library, "KERNEL32.dll", "CloseHandle", reinterpret_cast<void*>(trackedCloseHandle)));
  return realCloseHandle != nullptr;
}

jint soakInit(jint channelCount, const double factors[8]) { return initBoard(soakPio, channelCount, factors); }

void soakQueue(jint channel, jint* samples, jsize count) { queueSamples(soakPio, channel, samples, count); }

jint soakQueueLevel() { return queueLevel(soakPio); }

jint soakCleanup() { return cleanupBoard(soakPio); }

void soakSleepMs(uint32_t ms) { Sleep(ms); }

double soakSeconds() { return secondsNow(); }

int32_t soakThreadCount() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  int32_t count = 0;
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == self) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

// Wine answers 0 for any process: no count then, and the library's own handles are what is
// checked.
int32_t soakHandleCount() {
  DWORD count = 0;
  const bool counted = GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0;
  return counted ? static_cast<int32_t>(count) : -1;
}

int32_t soakLibraryHandles() {
  AcquireSRWLockExclusive(&handleLock);
  const int32_t count = static_cast<int32_t>(libraryHandles->size());
  ReleaseSRWLockExclusive(&handleLock);
  return count;
}

int64_t soakPeakMemoryKiB() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1;
  return static_cast<int64_t>(counters.PeakWorkingSetSize / 1024);
}

void soakLock() { AcquireSRWLockExclusive(&heapLock); }

void soakUnlock() { ReleaseSRWLockExclusive(&heapLock); }
