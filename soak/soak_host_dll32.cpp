// The soak's 32-bit DLL, under wine: qoromegapiox86win.dll with dist/sim/PIODA.dll beside it,
// both in this process. The DLL's C runtime heap imports and the kernel imports by which it
// opens and closes handles are patched, so that its heap blocks and handles are seen.
#include <windows.h>

#include <cstdio>

#include "soak_heap.h"
#include "soak_host.h"
#include "soak_host_windows.h"

namespace {

// These types must carry the C runtime's __cdecl convention: in 32-bit code a mismatch would leave
// the stack wrong after the call.
typedef void*(__cdecl* MallocFn)(size_t);
typedef void*(__cdecl* CallocFn)(size_t, size_t);
typedef void*(__cdecl* ReallocFn)(void*, size_t);
typedef void(__cdecl* FreeFn)(void*);
// Set by patch during soakLoad; the wrappers below reach the real functions through these
// pointers.
MallocFn realMalloc;
CallocFn realCalloc;
ReallocFn realRealloc;
FreeFn realFree;

decltype(&CreateEventA) realCreateEvent;
decltype(&CreateThread) realCreateThread;

void* __cdecl trackedMalloc(size_t bytes) {
  void* block = realMalloc(bytes);
  heapOnAllocate(block, bytes);
  return block;
}

// The size recorded is the product, so 10 items of 4 bytes count as 40; a failed call returns
// null, which heapOnAllocate ignores.
void* __cdecl trackedCalloc(size_t count, size_t bytes) {
  void* block = realCalloc(count, bytes);
  heapOnAllocate(block, count * bytes);
  return block;
}

void* __cdecl trackedRealloc(void* old, size_t bytes) {
  void* block = realRealloc(old, bytes);
  // A failed realloc leaves the old block alive, so it stays tracked; a null result for size 0
  // means it was freed. The old entry must go before the new one is added: when the block is
  // resized in place both have the same address, and the other order would erase the new entry.
  if (block != nullptr || bytes == 0) heapOnFree(old);
  heapOnAllocate(block, bytes);
  return block;
}

// Before the real free: a record is read as the library left it.
void __cdecl trackedFree(void* block) {
  heapOnFree(block);
  realFree(block);
}

HANDLE WINAPI trackedCreateEvent(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState,
                                 LPCSTR name) {
  return soakRememberHandle(realCreateEvent(security, manualReset, initialState, name));
}

HANDLE WINAPI trackedCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack,
                                  LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                                  LPDWORD id) {
  return soakRememberHandle(realCreateThread(security, stack, start, parameter, flags, id));
}

// F is deduced from the pointer that receives the original function, so each wrapper keeps its
// exact signature. That pointer is set only after soakPatchImport returns, so soakLoad must finish
// before the library is used.
template <typename F>
bool patch(HMODULE module, const char* dll, const char* name, void* replacement, F* original) {
  *original = reinterpret_cast<F>(soakPatchImport(module, dll, name, replacement));
  return *original != nullptr;
}

}  // namespace

bool soakLoad(const char* libraryPath) {
  if (libraryPath == nullptr || !loadOmegaPio(libraryPath, &soakPio)) return false;
  // The simulator's entry in the table tells it from another PIODA.dll; without it the counters
  // and faults below could not work.
  if (soakPio.simInterruptFault == nullptr) {
    std::fprintf(stderr, "PIODA.dll beside the library is not the simulated board\n");
    return false;
  }
  // The lookup goes by module name, so a library file named otherwise gives null and the load
  // fails.
  HMODULE library = GetModuleHandleA("qoromegapiox86win.dll");
  // The chain stops at the first import that cannot be patched and the load fails. Blocks the DLL
  // allocated while loading precede the patches, so freeing one later counts in untrackedFrees.
  return library != nullptr &&
         patch(library, "msvcrt.dll", "malloc", reinterpret_cast<void*>(trackedMalloc), &realMalloc) &&
         patch(library, "msvcrt.dll", "calloc", reinterpret_cast<void*>(trackedCalloc), &realCalloc) &&
         patch(library, "msvcrt.dll", "realloc", reinterpret_cast<void*>(trackedRealloc), &realRealloc) &&
         patch(library, "msvcrt.dll", "free", reinterpret_cast<void*>(trackedFree), &realFree) &&
         patch(library, "KERNEL32.dll", "CreateEventA", reinterpret_cast<void*>(trackedCreateEvent),
               &realCreateEvent) &&
         patch(library, "KERNEL32.dll", "CreateThread", reinterpret_cast<void*>(trackedCreateThread),
               &realCreateThread) &&
         soakTrackCloseHandle(library);
}

bool soakHeapTracked() { return true; }

// The DLL stays loaded to the process's end, as in a JVM.
std::string soakUnload() { return {}; }

int32_t soakHelperCount() { return -1; }

uint32_t soakSimWrites(uint16_t channel) { return soakPio.simWritesTo(channel); }

uint32_t soakSimSignals() { return soakPio.simSignalsSent(); }

// With 1000 interrupts sent and a lag of 5, 1005 are due.
uint32_t soakSimDue() { return soakPio.simSignalsSent() + soakPio.simTimerLag(); }

void soakSimFault(uint32_t rateMultiple, uint32_t durationMs) {
  soakPio.simInterruptFault(rateMultiple, durationMs);
}

// A null value deletes the variable, as SetEnvironmentVariableA itself defines.
void soakSetEnv(const char* name, const char* value) { SetEnvironmentVariableA(name, value); }
