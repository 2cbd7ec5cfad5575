// A PIODA.dll in the driver's place that reports what the helper process is like from inside,
// for bridge_cases.exe probe: the error mode while the helper loads it and when the engine
// calls PIODA_DriverInit, and the process handles the helper holds: how many allow only
// waiting, and the process of each that allows more. It writes them to the file named in
// QOR_PROBE_REPORT, then fails the driver's init, so that nothing else of it is called.
#include <windows.h>
#include <winternl.h>

#include <cstdio>
#include <string>

#include "pioda.h"

namespace {

UINT modeAtAttach;

struct TypeInformation {
  UNICODE_STRING name;
  BYTE rest[256];
};
using QueryObject = LONG(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) modeAtAttach = GetErrorMode();
  return TRUE;
}

// A process handle's process, and whether it allows more than waiting: querying it, or
// copying handles out of it (which gives the rest).
bool beyondWaiting(HANDLE h, DWORD* id) {
  *id = GetProcessId(h);
  HANDLE copy = nullptr;
  const bool copies = DuplicateHandle(h, GetCurrentProcess(), GetCurrentProcess(), &copy, 0, FALSE,
                                      DUPLICATE_SAME_ACCESS) != 0;
  if (copies) {
    if (*id == 0) *id = GetProcessId(copy);
    CloseHandle(copy);
  }
  DWORD code;
  return copies || GetExitCodeProcess(h, &code) != 0;
}

uint16_t PIODA_API PIODA_DriverInit() {
  const auto query = reinterpret_cast<QueryObject>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryObject")));
  unsigned waitOnly = 0;
  std::string beyond;
  for (uintptr_t value = 4; query != nullptr && value <= 4096; value += 4) {
    HANDLE h = reinterpret_cast<HANDLE>(value);
    DWORD flags;
    TypeInformation type{};
    if (!GetHandleInformation(h, &flags) || query(h, 2, &type, sizeof type, nullptr) < 0) continue;
    if (std::wstring(type.name.Buffer, type.name.Length / sizeof(wchar_t)) != L"Process") continue;
    DWORD id = 0;
    if (beyondWaiting(h, &id)) {
      beyond += "beyond " + std::to_string(id) + "\n";
    } else {
      ++waitOnly;
    }
  }
  char path[MAX_PATH];
  if (GetEnvironmentVariableA("QOR_PROBE_REPORT", path, MAX_PATH) - 1 < MAX_PATH - 1) {
    if (FILE* file = std::fopen(path, "w")) {
      std::fprintf(file, "attach %x init %x waitonly %u\n%s", modeAtAttach, GetErrorMode(), waitOnly,
                   beyond.c_str());
      std::fclose(file);
    }
  }
  return 1;
}

uint16_t PIODA_API pioDriverClose() { return 0; }
uint16_t PIODA_API PIODA_SearchCard(uint16_t*, uint32_t) { return 1; }
uint16_t PIODA_API PIODA_GetConfigAddressSpace(uint16_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*,
                                               uint32_t*, uint32_t*, uint32_t*) {
  return 1;
}
uint16_t PIODA_API pioReadPortByte(uint32_t) { return 0; }
uint16_t PIODA_API PIODA_IntInstall(uint16_t, PlatformEvent*, uint16_t, uint16_t) { return 1; }
uint16_t PIODA_API pioInterruptRemove() { return 0; }
uint16_t PIODA_API pioSetTimerCounter(uint16_t, uint16_t, uint16_t, uint16_t) { return 0; }
uint16_t PIODA_API pioWriteChannel(uint16_t, uint16_t, float) { return 0; }
// A board of this process's own: the library marks nothing (sim/sim_api.h).
extern "C" uint32_t __stdcall qorSimSharedBoard() { return 0; }
