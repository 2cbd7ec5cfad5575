// The soak's 64-bit DLL, under 64-bit wine: qoromegapioamd64win.dll, whose helper process
// runs the engine on the soak's relay PIODA.dll and the simulator (soak_relay.h). The
// simulator's counters, faults and settings are reached through the relay's record; the
// DLL's heap is the helper's and is not tracked. The kernel imports by which the DLL opens
// and closes handles are patched, so that its handles are seen.
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "bridge_protocol.h"
#include "soak_host.h"
#include "soak_host_windows.h"
#include "soak_relay.h"

namespace {

SoakRelayRecord* relay;
HMODULE library;

decltype(&CreateFileMappingW) realCreateFileMapping;
decltype(&CreateEventW) realCreateEvent;
decltype(&CreateProcessW) realCreateProcess;

HANDLE WINAPI trackedCreateFileMapping(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect,
                                       DWORD sizeHigh, DWORD sizeLow, LPCWSTR name) {
  return soakRememberHandle(realCreateFileMapping(file, security, protect, sizeHigh, sizeLow, name));
}

HANDLE WINAPI trackedCreateEvent(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState,
                                 LPCWSTR name) {
  return soakRememberHandle(realCreateEvent(security, manualReset, initialState, name));
}

BOOL WINAPI trackedCreateProcess(LPCWSTR program, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processSecurity,
                                 LPSECURITY_ATTRIBUTES threadSecurity, BOOL inherit, DWORD flags,
                                 LPVOID environment, LPCWSTR directory, LPSTARTUPINFOW startup,
                                 LPPROCESS_INFORMATION info) {
  const BOOL created = realCreateProcess(program, commandLine, processSecurity, threadSecurity, inherit,
                                         flags, environment, directory, startup, info);
  if (created) {
    soakRememberHandle(info->hProcess);
    soakRememberHandle(info->hThread);
  }
  return created;
}

template <typename F>
bool patch(const char* name, void* replacement, F* original) {
  *original = reinterpret_cast<F>(soakPatchImport(library, "KERNEL32.dll", name, replacement));
  return *original != nullptr;
}

// The record the relay in the helper opens by the name it inherits. Test-only, so a named
// object is fine here; the name is this process's own.
bool createRelayRecord() {
  char name[64];
  std::snprintf(name, sizeof name, "Local\\qor-soak-relay-%lu-%lu", GetCurrentProcessId(), GetTickCount());
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      sizeof(SoakRelayRecord), name);
  if (mapping == nullptr) return false;
  relay = static_cast<SoakRelayRecord*>(
      MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(SoakRelayRecord)));
  return relay != nullptr && SetEnvironmentVariableA(SoakRelayVariable, name);
}

int32_t helpersOfThisProcess() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  int32_t count = 0;
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == self && _wcsicmp(entry.szExeFile, QOR_HELPER_FILE_NAME) == 0) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

}  // namespace

bool soakLoad(const char* libraryPath) {
  if (libraryPath == nullptr) return false;
  if (!createRelayRecord()) {
    std::fprintf(stderr, "cannot make the relay's record\n");
    return false;
  }
  if (!loadOmegaPio(libraryPath, &soakPio)) return false;
  library = GetModuleHandleA("qoromegapioamd64win.dll");
  return library != nullptr &&
         patch("CreateFileMappingW", reinterpret_cast<void*>(trackedCreateFileMapping), &realCreateFileMapping) &&
         patch("CreateEventW", reinterpret_cast<void*>(trackedCreateEvent), &realCreateEvent) &&
         patch("CreateProcessW", reinterpret_cast<void*>(trackedCreateProcess), &realCreateProcess) &&
         soakTrackCloseHandle(library);
}

bool soakHeapTracked() { return false; }

// As a JVM's class unloading would: the helper must end, and the DLL's handles close.
std::string soakUnload() {
  if (library == nullptr) return {};
  FreeLibrary(library);
  library = nullptr;
  int32_t helpers = helpersOfThisProcess();
  for (int tries = 0; helpers != 0 && tries < 100; ++tries) {
    Sleep(10);
    helpers = helpersOfThisProcess();
  }
  std::string left;
  if (helpers != 0) left += std::to_string(helpers) + " helper processes left after unloading; ";
  const int32_t handles = soakLibraryHandles();
  if (handles != 0) left += std::to_string(handles) + " handles of the library left after unloading; ";
  std::printf("soak: unloaded: %d helper processes, %d handles of the library left\n", helpers, handles);
  return left;
}

int32_t soakHelperCount() { return helpersOfThisProcess(); }

// The relay's copies lag the simulator by about a millisecond: for the soak's purposes (the
// backlog, and fault windows sampled far from their edges) as good as the counters.
uint32_t soakSimWrites(uint16_t channel) {
  return channel < MaxChannels ? static_cast<uint32_t>(relay->writes[channel]) : 0;
}

uint32_t soakSimSignals() { return static_cast<uint32_t>(relay->signals); }

uint32_t soakSimDue() { return static_cast<uint32_t>(relay->signals) + static_cast<uint32_t>(relay->lag); }

// Waits, at most a second, until the relay has passed the fault on.
void soakSimFault(uint32_t rateMultiple, uint32_t durationMs) {
  relay->faultMultiple = rateMultiple;
  relay->faultMs = durationMs;
  const LONG asked = InterlockedIncrement(&relay->faultAsked);
  for (int tries = 0; relay->faultTaken != asked && tries < 1000; ++tries) Sleep(1);
}

// Here for the helper started later (it inherits the environment), and through the relay for
// the running one.
void soakSetEnv(const char* name, const char* value) {
  SetEnvironmentVariableA(name, value);
  if (relay == nullptr) return;
  auto* slot = &relay->env[0];
  for (auto& s : relay->env) {
    if (std::strcmp(s.name, name) == 0 || s.name[0] == '\0') {
      slot = &s;
      break;
    }
  }
  std::snprintf(slot->name, sizeof slot->name, "%s", name);
  std::snprintf(slot->value, sizeof slot->value, "%s", value != nullptr ? value : "");
  slot->set = value != nullptr;
  InterlockedIncrement(&relay->envAsked);
}
