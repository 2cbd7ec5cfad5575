// A PIODA.dll in the driver's place that reports what the helper process is like from inside,
// for bridge_cases.exe probe: the error mode while the helper loads it and when the engine
// calls PIODA_DriverInit, and the process handles the helper holds with their access. It
// writes one line to the file named in QOR_PROBE_REPORT, then fails the driver's init, so
// that nothing else of it is called.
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
struct BasicInformation {
  ULONG attributes;
  ACCESS_MASK grantedAccess;
  ULONG rest[10];
};
using QueryObject = LONG(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) modeAtAttach = GetErrorMode();
  return TRUE;
}

uint16_t PIODA_API PIODA_DriverInit() {
  const auto query = reinterpret_cast<QueryObject>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryObject")));
  unsigned processes = 0, access = 0;
  for (uintptr_t value = 4; query != nullptr && value <= 4096; value += 4) {
    HANDLE h = reinterpret_cast<HANDLE>(value);
    DWORD flags;
    TypeInformation type{};
    if (!GetHandleInformation(h, &flags) || query(h, 2, &type, sizeof type, nullptr) < 0) continue;
    if (std::wstring(type.name.Buffer, type.name.Length / sizeof(wchar_t)) != L"Process") continue;
    BasicInformation basic{};
    if (query(h, 0, &basic, sizeof basic, nullptr) >= 0) access |= basic.grantedAccess;
    ++processes;
  }
  char path[MAX_PATH];
  if (GetEnvironmentVariableA("QOR_PROBE_REPORT", path, MAX_PATH) - 1 < MAX_PATH - 1) {
    if (FILE* file = std::fopen(path, "w")) {
      std::fprintf(file, "attach %x init %x processes %u access %x\n", modeAtAttach, GetErrorMode(),
                   processes, access);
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
