// Windows services of the soak, under wine: the real qoromegapiox86win.dll with
// dist/sim/PIODA.dll beside it, called as the JVM would (omegapio_client). The DLL's C
// runtime heap imports and the kernel imports by which it opens and closes handles are
// patched, so that its heap blocks and handles are seen.
#include "soak_host.h"

#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <set>

#include "import_patch.h"
#include "omegapio_client.h"
#include "soak_heap.h"

namespace {

// Loads the library into this process and carries the soak's calls to it through one table of
// entry points, which soakLoad must fill before the others are used. Once loaded, the library's
// import slots are redirected to wrappers that call the saved originals and report heap blocks to
// soak_heap or keep handles in a set. The remaining functions read the simulator's counters and
// the process's threads, handles and memory, with -1 where a count cannot be had.
OmegaPio pio;
SRWLOCK heapLock = SRWLOCK_INIT;
SRWLOCK handleLock = SRWLOCK_INIT;
// Never deleted, so a CloseHandle the library makes while the process exits still finds a set.
// Guarded by handleLock.
std::set<HANDLE>* libraryHandles = new std::set<HANDLE>;

// The calling convention must match the C runtime's, because the library calls the replacements
// through these same import slots.
typedef void*(__cdecl* MallocFn)(size_t);
typedef void*(__cdecl* CallocFn)(size_t, size_t);
typedef void*(__cdecl* ReallocFn)(void*, size_t);
typedef void(__cdecl* FreeFn)(void*);
MallocFn realMalloc;
CallocFn realCalloc;
ReallocFn realRealloc;
FreeFn realFree;

decltype(&CreateEventA) realCreateEvent;
decltype(&CreateThread) realCreateThread;
decltype(&CloseHandle) realCloseHandle;

void* __cdecl trackedMalloc(size_t bytes) {
  void* block = realMalloc(bytes);
  heapOnAllocate(block, bytes);
  return block;
}

void* __cdecl trackedCalloc(size_t count, size_t bytes) {
  void* block = realCalloc(count, bytes);
  // The heap record takes one total size: 4 items of 8 bytes are reported as 32.
  heapOnAllocate(block, count * bytes);
  return block;
}

void* __cdecl trackedRealloc(void* old, size_t bytes) {
  void* block = realRealloc(old, bytes);
  // A failed realloc returns null and leaves the old block allocated, so it stays on record. With
  // a size of 0, null means that the old block was freed.
  if (block != nullptr || bytes == 0) heapOnFree(old);
  heapOnAllocate(block, bytes);
  return block;
}

// Before the real free: a record is read as the library left it.
void __cdecl trackedFree(void* block) {
  heapOnFree(block);
  realFree(block);
}

// Both create calls return null on failure, so failures are not counted. The handle comes back
// unchanged, which lets the wrappers return it directly.
HANDLE remember(HANDLE handle) {
  if (handle != nullptr) {
    AcquireSRWLockExclusive(&handleLock);
    libraryHandles->insert(handle);
    ReleaseSRWLockExclusive(&handleLock);
  }
  return handle;
}

HANDLE WINAPI trackedCreateEvent(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState,
                                 LPCSTR name) {
  return remember(realCreateEvent(security, manualReset, initialState, name));
}

// A thread's handle stays in the set after the thread ends, until the library closes it.
HANDLE WINAPI trackedCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack,
                                  LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                                  LPDWORD id) {
  return remember(realCreateThread(security, stack, start, parameter, flags, id));
}

BOOL WINAPI trackedCloseHandle(HANDLE handle) {
  AcquireSRWLockExclusive(&handleLock);
  // Forgotten before the real close: afterwards Windows may give the same value to a handle opened
  // on another thread, and a late erase would drop that new one. Erasing a value that is not in
  // the set does nothing.
  libraryHandles->erase(handle);
  ReleaseSRWLockExclusive(&handleLock);
  return realCloseHandle(handle);
}

template <typename F>
bool patch(HMODULE module, const char* dll, const char* name, void* replacement, F* original) {
  *original = reinterpret_cast<F>(patchImport(module, dll, name, replacement));
  if (*original == nullptr) std::fprintf(stderr, "cannot patch the library's import %s\n", name);
  return *original != nullptr;
}

}  // namespace

bool soakLoad(const char* libraryPath) {
  if (libraryPath == nullptr || !loadOmegaPio(libraryPath, &pio)) return false;
  // This entry point is missing when the board DLL is not the simulator, so the soak refuses to go
  // on. soakSimFault relies on this check.
  if (pio.simInterruptFault == nullptr) {
    std::fprintf(stderr, "PIODA.dll beside the library is not the simulated board\n");
    return false;
  }
  // The library is already loaded here, so this looks it up by module name without adding a
  // reference.
  HMODULE library = GetModuleHandleA("qoromegapiox86win.dll");
  // The chain stops at the first import that cannot be patched; those patched before it stay
  // redirected.
  return library != nullptr &&
         patch(library, "msvcrt.dll", "malloc", reinterpret_cast<void*>(trackedMalloc), &realMalloc) &&
         patch(library, "msvcrt.dll", "calloc", reinterpret_cast<void*>(trackedCalloc), &realCalloc) &&
         patch(library, "msvcrt.dll", "realloc", reinterpret_cast<void*>(trackedRealloc), &realRealloc) &&
         patch(library, "msvcrt.dll", "free", reinterpret_cast<void*>(trackedFree), &realFree) &&
         patch(library, "KERNEL32.dll", "CreateEventA", reinterpret_cast<void*>(trackedCreateEvent),
               &realCreateEvent) &&
         patch(library, "KERNEL32.dll", "CreateThread", reinterpret_cast<void*>(trackedCreateThread),
               &realCreateThread) &&
         patch(library, "KERNEL32.dll", "CloseHandle", reinterpret_cast<void*>(trackedCloseHandle),
               &realCloseHandle);
}

jint soakInit(jint channelCount, const double factors[8]) { return initBoard(pio, channelCount, factors); }

void soakQueue(jint channel, jint* samples, jsize count) { queueSamples(pio, channel, samples, count); }

jint soakQueueLevel() { return queueLevel(pio); }

jint soakCleanup() { return cleanupBoard(pio); }

uint32_t soakSimWrites(uint16_t channel) { return pio.simWritesTo(channel); }

uint32_t soakSimSignals() { return pio.simSignalsSent(); }

// Signals sent plus those the timer is behind: 1000 sent with a lag of 5 gives 1005. The two are
// read one after the other, not as one snapshot.
uint32_t soakSimDue() { return pio.simSignalsSent() + pio.simTimerLag(); }

void soakSimFault(uint32_t rateMultiple, uint32_t durationMs) {
  pio.simInterruptFault(rateMultiple, durationMs);
}

// A null value removes the variable, which is how main clears the simulator's fault settings.
void soakSetEnv(const char* name, const char* value) { SetEnvironmentVariableA(name, value); }

void soakSleepMs(uint32_t ms) { Sleep(ms); }

double soakSeconds() { return secondsNow(); }

int32_t soakThreadCount() {
  // A thread snapshot covers the whole system whatever process id is passed, hence the owner test
  // in the loop.
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry;
  // Thread32First fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  int32_t count = 0;
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == self) ++count;
  }
  // This is the host's own import, not the patched one, so the library's handle set is untouched.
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
  // Bytes to KiB, rounded down: 10,000,000 gives 9765. The peak covers the process's whole life,
  // so it never falls between cycles.
  return static_cast<int64_t>(counters.PeakWorkingSetSize / 1024);
}

// Not recursive: a thread that already holds it would deadlock here, and the same thread must
// release it. Separate from handleLock, so handle tracking does not wait on heap records.
void soakLock() { AcquireSRWLockExclusive(&heapLock); }

void soakUnlock() { ReleaseSRWLockExclusive(&heapLock); }
