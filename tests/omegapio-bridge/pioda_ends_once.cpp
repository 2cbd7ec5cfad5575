// A PIODA.dll in the driver's place for bridge_cases.exe init-death: the simulated board's
// driver (PIODA-sim.dll beside it) with one difference: a process whose first driver call
// finds the file named in QOR_END_ONCE takes the file away and ends there, as a helper that
// crashes inside the driver would; the helper started in its place runs on.
#include <windows.h>

#include <string>

#include "pioda.h"

namespace {

// The exit code, distinct from the helper's own.
constexpr UINT EndedInDriver = 0x51;

HMODULE simulator() {
  static HMODULE sim = [] {
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&simulator), &self);
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
    std::string beside(path, length);
    beside = beside.substr(0, beside.find_last_of('\\') + 1) + "PIODA-sim.dll";
    return LoadLibraryA(beside.c_str());
  }();
  return sim;
}

// Only a process's first driver call looks (the output thread's writes come after it).
template <typename F>
F at(int ordinal) {
  static bool looked = false;
  char file[MAX_PATH];
  if (!looked && GetEnvironmentVariableA("QOR_END_ONCE", file, MAX_PATH) - 1 < MAX_PATH - 1 && DeleteFileA(file)) {
    ExitProcess(EndedInDriver);
  }
  looked = true;
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(simulator(), MAKEINTRESOURCEA(ordinal))));
}

}  // namespace

uint16_t PIODA_API PIODA_DriverInit() { return at<uint16_t(PIODA_API*)()>(5)(); }
uint16_t PIODA_API pioDriverClose() { return at<uint16_t(PIODA_API*)()>(6)(); }
uint16_t PIODA_API PIODA_SearchCard(uint16_t* boardCount, uint32_t cardId) {
  return at<uint16_t(PIODA_API*)(uint16_t*, uint32_t)>(7)(boardCount, cardId);
}
uint16_t PIODA_API PIODA_GetConfigAddressSpace(uint16_t board, uint32_t* ioBase, uint32_t* c1, uint32_t* c2,
                                               uint32_t* c3, uint32_t* c4, uint32_t* c5, uint32_t* c6) {
  return at<uint16_t(PIODA_API*)(uint16_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*,
                                 uint32_t*)>(9)(board, ioBase, c1, c2, c3, c4, c5, c6);
}
uint16_t PIODA_API pioReadPortByte(uint32_t port) { return at<uint16_t(PIODA_API*)(uint32_t)>(15)(port); }
uint16_t PIODA_API PIODA_IntInstall(uint16_t board, PlatformEvent* event, uint16_t source, uint16_t mode) {
  return at<uint16_t(PIODA_API*)(uint16_t, PlatformEvent*, uint16_t, uint16_t)>(16)(board, event, source, mode);
}
uint16_t PIODA_API pioInterruptRemove() { return at<uint16_t(PIODA_API*)()>(17)(); }
uint16_t PIODA_API pioSetTimerCounter(uint16_t board, uint16_t counter, uint16_t control, uint16_t count) {
  return at<uint16_t(PIODA_API*)(uint16_t, uint16_t, uint16_t, uint16_t)>(21)(board, counter, control, count);
}
uint16_t PIODA_API pioWriteChannel(uint16_t board, uint16_t channel, float value) {
  return at<uint16_t(PIODA_API*)(uint16_t, uint16_t, float)>(24)(board, channel, value);
}
// A board of this process's own: the library marks nothing (sim/sim_api.h).
extern "C" uint32_t __stdcall qorSimSharedBoard() { return 0; }
