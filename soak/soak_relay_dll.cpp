// The soak's relay PIODA.dll for the 64-bit run (soak_relay.h): the nine driver functions at
// the driver's ordinals, each passed on to the simulator beside it, and a thread that keeps
// the simulator's counters in the shared record and passes faults on. Loaded by the helper
// process in the driver's place.
#include <windows.h>

#include <cstring>

#include "pioda.h"
#include "soak_relay.h"

namespace {

typedef uint16_t(__stdcall* NoArgs)();
typedef uint16_t(__stdcall* SearchCardFn)(uint16_t*, uint32_t);
typedef uint16_t(__stdcall* ConfigFn)(uint16_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*,
                                      uint32_t*, uint32_t*);
typedef uint16_t(__stdcall* ReadPortFn)(uint32_t);
typedef uint16_t(__stdcall* IntInstallFn)(uint16_t, PlatformEvent*, uint16_t, uint16_t);
typedef uint16_t(__stdcall* TimerFn)(uint16_t, uint16_t, uint16_t, uint16_t);
typedef uint16_t(__stdcall* WriteFn)(uint16_t, uint16_t, float);
typedef uint32_t(__stdcall* CounterFn)();
typedef uint32_t(__stdcall* WritesToFn)(uint16_t);
typedef void(__stdcall* FaultFn)(uint32_t, uint32_t);

struct Simulator {
  NoArgs driverInit, driverClose, interruptRemove;
  SearchCardFn searchCard;
  ConfigFn config;
  ReadPortFn readPort;
  IntInstallFn intInstall;
  TimerFn timer;
  WriteFn write;
  CounterFn signalsSent, timerLag;
  WritesToFn writesTo;
  FaultFn fault;
};

HMODULE self;
Simulator sim;
SoakRelayRecord* record;  // null: no soak asked for one, the relay only passes calls on
LONG envApplied;

template <typename F>
void bind(HMODULE module, int ordinal, F* out) {
  *out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal))));
}

// Relay thread.
DWORD WINAPI publish(LPVOID) {
  for (;;) {
    for (uint16_t c = 0; c < MaxChannels; ++c) {
      InterlockedExchange(&record->writes[c], static_cast<LONG>(sim.writesTo(c)));
    }
    InterlockedExchange(&record->signals, static_cast<LONG>(sim.signalsSent()));
    InterlockedExchange(&record->lag, static_cast<LONG>(sim.timerLag()));
    InterlockedIncrement(&record->published);
    const LONG asked = record->faultAsked;
    if (asked != record->faultTaken) {
      MemoryBarrier();
      sim.fault(record->faultMultiple, record->faultMs);
      InterlockedExchange(&record->faultTaken, asked);
    }
    Sleep(1);
  }
}

// The first driver call (the helper's main thread, before any output thread): loads the
// simulator from this DLL's directory and opens the soak's record. A relay without its
// simulator cannot go on.
void attach() {
  if (sim.driverInit != nullptr) return;
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
  char* slash = length > 0 && length < MAX_PATH ? std::strrchr(path, '\\') : nullptr;
  if (slash == nullptr || (slash - path) + sizeof SoakRelaySimFile + 1 > MAX_PATH) ExitProcess(3);
  std::strcpy(slash + 1, SoakRelaySimFile);
  HMODULE module = LoadLibraryA(path);
  if (module == nullptr) ExitProcess(3);
  bind(module, 6, &sim.driverClose);
  bind(module, 7, &sim.searchCard);
  bind(module, 9, &sim.config);
  bind(module, 15, &sim.readPort);
  bind(module, 16, &sim.intInstall);
  bind(module, 17, &sim.interruptRemove);
  bind(module, 21, &sim.timer);
  bind(module, 24, &sim.write);
  bind(module, 101, &sim.signalsSent);
  bind(module, 102, &sim.writesTo);
  bind(module, 103, &sim.timerLag);
  bind(module, 104, &sim.fault);
  bind(module, 5, &sim.driverInit);

  char name[128];
  const DWORD named = GetEnvironmentVariableA(SoakRelayVariable, name, sizeof name);
  if (named == 0 || named >= sizeof name) return;
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name);
  if (mapping == nullptr) ExitProcess(3);
  record = static_cast<SoakRelayRecord*>(
      MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(SoakRelayRecord)));
  if (record == nullptr) ExitProcess(3);
  HANDLE thread = CreateThread(nullptr, 0, publish, nullptr, 0, nullptr);
  if (thread == nullptr) ExitProcess(3);
  CloseHandle(thread);
}

// The settings the soak made since the last start, before the simulator reads them.
void applyEnvironment() {
  if (record == nullptr) return;
  const LONG asked = record->envAsked;
  if (asked == envApplied) return;
  MemoryBarrier();
  for (const auto& slot : record->env) {
    if (slot.name[0] != '\0') SetEnvironmentVariableA(slot.name, slot.set ? slot.value : nullptr);
  }
  envApplied = asked;
}

}  // namespace

extern "C" {

uint16_t PIODA_API PIODA_DriverInit() {
  attach();
  applyEnvironment();
  return sim.driverInit();
}
uint16_t PIODA_API pioDriverClose() {
  attach();
  return sim.driverClose();
}
uint16_t PIODA_API PIODA_SearchCard(uint16_t* boardCount, uint32_t cardId) {
  attach();
  applyEnvironment();
  return sim.searchCard(boardCount, cardId);
}
uint16_t PIODA_API PIODA_GetConfigAddressSpace(uint16_t boardNumber, uint32_t* ioBase, uint32_t* c1,
                                               uint32_t* c2, uint32_t* c3, uint32_t* c4,
                                               uint32_t* c5, uint32_t* c6) {
  attach();
  return sim.config(boardNumber, ioBase, c1, c2, c3, c4, c5, c6);
}
uint16_t PIODA_API pioReadPortByte(uint32_t port) {
  attach();
  return sim.readPort(port);
}
uint16_t PIODA_API PIODA_IntInstall(uint16_t boardNumber, PlatformEvent* event, uint16_t interruptSource,
                                    uint16_t interruptActiveMode) {
  attach();
  applyEnvironment();
  return sim.intInstall(boardNumber, event, interruptSource, interruptActiveMode);
}
uint16_t PIODA_API pioInterruptRemove() {
  attach();
  return sim.interruptRemove();
}
uint16_t PIODA_API pioSetTimerCounter(uint16_t boardNumber, uint16_t counter, uint16_t control,
                                      uint16_t count) {
  attach();
  return sim.timer(boardNumber, counter, control, count);
}
// Output thread: the simulator is attached long before.
uint16_t PIODA_API pioWriteChannel(uint16_t boardNumber, uint16_t channel, float value) {
  return sim.write(boardNumber, channel, value);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) self = instance;
  return TRUE;
}

}  // extern "C"
