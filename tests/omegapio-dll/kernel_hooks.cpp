// The stand-in's hooks on the library's kernel and C runtime calls (simHookLibrary): what a
// scenario needs to see or steer that the driver functions alone do not show.
#include <windows.h>

#include <float.h>
#include <time.h>

#include "board_sim.h"
#include "import_patch.h"

namespace {

// Every start reads the clock on the thread that then converts the samples (the caller's, or
// the helper's request thread): it gets the x87 unit at full extended precision there, which
// the conversion must not use.
__time64_t __cdecl hookTime64(__time64_t* out) {
  _controlfp(_PC_64, _MCW_PC);
  const __time64_t now = simReadClock();
  if (out != nullptr) *out = now;
  return now;
}

// The library's pauses: the output thread's after a failed wait.
void WINAPI hookSleep(DWORD ms) {
  simCountPause();
  Sleep(ms);
}

HANDLE WINAPI hookCreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState,
                               LPCSTR name) {
  if (simKernelFault() == SimCreateEventFails) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const HANDLE event = CreateEventA(security, manualReset, initialState, name);
  if (event != nullptr) simNoteCreatedEvent(event);
  return event;
}

HANDLE WINAPI hookCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack,
                               LPTHREAD_START_ROUTINE entry, LPVOID parameter, DWORD flags,
                               LPDWORD id) {
  const int32_t fault = simKernelFault();
  if (fault == SimCreateThreadFails) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const HANDLE thread = CreateThread(security, stack, entry, parameter, flags, id);
  if (thread != nullptr) simNoteCreatedThread(thread);
  // Lets the new thread run before the start goes on (up to 200 ms, or until it ends).
  if (thread != nullptr && fault == SimThreadRunsFirst) WaitForSingleObject(thread, 200);
  return thread;
}

}  // namespace

extern "C" int32_t simHookLibrary(HMODULE module) {
  struct Hook {
    const char* dll;
    const char* function;
    void* replacement;
  };
  const Hook hooks[] = {
      {"KERNEL32.dll", "WaitForSingleObject", reinterpret_cast<void*>(simWaitForSingleObject)},
      {"msvcrt.dll", "_time64", reinterpret_cast<void*>(hookTime64)},
      {"KERNEL32.dll", "Sleep", reinterpret_cast<void*>(hookSleep)},
      {"KERNEL32.dll", "CreateEventA", reinterpret_cast<void*>(hookCreateEventA)},
      {"KERNEL32.dll", "CreateThread", reinterpret_cast<void*>(hookCreateThread)},
  };
  bool all = true;
  for (const Hook& h : hooks) all &= patchImport(module, h.dll, h.function, h.replacement) != nullptr;
  return all;
}

// Loaded by a helper program that runs the library's engine for a harness in another
// process: the hooks go on the program itself.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH && GetEnvironmentVariableA("QOR_STANDIN_SHARED", nullptr, 0) > 0) {
    return simHookLibrary(GetModuleHandleA(nullptr)) ? TRUE : FALSE;
  }
  return TRUE;
}
