// Simulated board: one state record under one lock; nothing is held across a kernel wait.
#include "board_sim.h"

#include <vector>

namespace {

constexpr uint32_t DefaultIoBase = 0xD000;
// Values read from the timer status port: only bit 0 means ready, the other bits are noise
// that a reader must not take for it.
constexpr uint16_t TimerBusyValue = 0xFFFE;
constexpr uint16_t TimerReadyValue = 0x00A5;
// Never an open handle: handle values are small multiples of 4.
const HANDLE UnusableHandle = reinterpret_cast<HANDLE>(0x7FFF0000);

struct Sim {
  uint16_t status[32];
  uint16_t boardCount;
  uint32_t ioBase;
  int32_t timerReadyAfter;
  bool spoilEvent;
  SimBoardState state;
  bool fast;
  bool waiterIdle;              // blocked in a kernel wait with no interrupt raised
  int64_t consumedAtLastEntry;  // consumedWaits when the waiter last came back to wait
  std::vector<SimCall> calls;
};

SRWLOCK simLock = SRWLOCK_INIT;
Sim sim;

struct Locked {
  Locked() { AcquireSRWLockExclusive(&simLock); }
  ~Locked() { ReleaseSRWLockExclusive(&simLock); }
};

void record(uint32_t ordinal, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0,
            float value = 0.0f) {
  if (ordinal == SimReadPortByte && !sim.calls.empty()) {
    SimCall& last = sim.calls.back();
    if (last.ordinal == SimReadPortByte && last.args[0] == a0) {
      ++last.repeat;
      return;
    }
  }
  sim.calls.push_back(SimCall{ordinal, {a0, a1, a2, a3}, value, 1});
}

uint32_t asNumber(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

void simReset() {
  Locked lock;
  sim.calls.clear();
  for (uint16_t& s : sim.status) s = 0;
  sim.boardCount = 1;
  sim.ioBase = DefaultIoBase;
  sim.timerReadyAfter = 1;
  sim.spoilEvent = false;
  sim.state = SimBoardState{};
  sim.fast = false;
  sim.waiterIdle = false;
  sim.consumedAtLastEntry = 0;
}

void simSetStatus(uint32_t ordinal, uint16_t status) {
  Locked lock;
  if (ordinal < 32) sim.status[ordinal] = status;
}

void simSetBoardCount(uint16_t count) {
  Locked lock;
  sim.boardCount = count;
}

void simSetIoBase(uint32_t ioBase) {
  Locked lock;
  sim.ioBase = ioBase;
}

void simSetTimerReadyAfter(int32_t reads) {
  Locked lock;
  sim.timerReadyAfter = reads;
}

void simSpoilInterruptEvent(int32_t spoil) {
  Locked lock;
  sim.spoilEvent = spoil != 0;
}

void simClearCalls() {
  Locked lock;
  sim.calls.clear();
}

int32_t simCopyCalls(SimCall* out, int32_t max) {
  Locked lock;
  const int32_t total = static_cast<int32_t>(sim.calls.size());
  for (int32_t i = 0; i < total && i < max; ++i) out[i] = sim.calls[i];
  return total;
}

void simGetState(SimBoardState* out) {
  Locked lock;
  *out = sim.state;
}

bool simRaiseInterrupts(uint32_t count, bool fast, uint32_t timeoutMs) {
  int64_t target;
  HANDLE wake = nullptr;
  {
    Locked lock;
    sim.fast = fast;
    sim.state.pendingInterrupts += count;
    target = sim.state.consumedWaits + sim.state.pendingInterrupts;
    // A waiter already blocked with nothing raised gets the first interrupt now; every
    // later one is signalled by the hook once the previous one has been consumed.
    if (sim.waiterIdle && !fast) {
      sim.waiterIdle = false;
      wake = sim.state.interruptEvent;
    }
  }
  if (wake != nullptr) SetEvent(wake);
  const DWORD begin = GetTickCount();
  for (;;) {
    {
      Locked lock;
      if (sim.state.consumedWaits >= target && sim.consumedAtLastEntry >= target) return true;
    }
    if (GetTickCount() - begin > timeoutMs) return false;
    Sleep(1);
  }
}

DWORD WINAPI simWaitForSingleObject(HANDLE handle, DWORD timeoutMs) {
  bool simulated = false;
  {
    Locked lock;
    if (handle != nullptr && handle == sim.state.interruptEvent) {
      simulated = true;
      sim.consumedAtLastEntry = sim.state.consumedWaits;
      const bool raise = sim.state.pendingInterrupts > 0;
      if (raise && sim.fast) {
        --sim.state.pendingInterrupts;
        ++sim.state.consumedWaits;
        return WAIT_OBJECT_0;
      }
      sim.waiterIdle = !raise;
      if (raise) SetEvent(handle);  // the interrupt comes while the waiter waits
    } else {
      ++sim.state.otherWaits;
    }
  }
  const DWORD result = WaitForSingleObject(handle, timeoutMs);
  if (!simulated) return result;

  Locked lock;
  sim.waiterIdle = false;
  if (result == WAIT_FAILED) ++sim.state.failedWaits;
  if (result == WAIT_TIMEOUT) ++sim.state.timedOutWaits;
  if (result == WAIT_OBJECT_0) {
    ++sim.state.consumedWaits;
    if (sim.state.pendingInterrupts > 0) {
      --sim.state.pendingInterrupts;
    } else {
      ++sim.state.spuriousWaits;
    }
  }
  return result;
}

uint16_t simDriverInit() {
  Locked lock;
  record(SimDriverInit);
  const uint16_t status = sim.status[SimDriverInit];
  if (status == 0) sim.state.driverOpen = 1;
  return status;
}

uint16_t simDriverClose() {
  Locked lock;
  record(SimDriverClose);
  sim.state.driverOpen = 0;
  return sim.status[SimDriverClose];
}

uint16_t simSearchCard(uint16_t* boardCount, uint32_t cardId) {
  Locked lock;
  record(SimSearchCard, asNumber(boardCount), cardId);
  *boardCount = sim.boardCount;
  return 0;
}

uint16_t simGetConfigAddressSpace(uint16_t board, uint32_t* cells[7]) {
  Locked lock;
  record(SimGetConfigAddressSpace, board);
  const uint16_t status = sim.status[SimGetConfigAddressSpace];
  if (status != 0) return status;
  *cells[0] = sim.ioBase;
  for (int i = 1; i < 7; ++i) *cells[i] = 0x1000u + i;
  return 0;
}

uint16_t simReadPortByte(uint32_t port) {
  Locked lock;
  record(SimReadPortByte, port);
  if (port != sim.ioBase + SimTimerStatusOffset) return 0;
  const uint32_t reads = ++sim.state.timerReadyReads;
  const bool ready = sim.timerReadyAfter != SimTimerNeverReady &&
                     reads >= static_cast<uint32_t>(sim.timerReadyAfter);
  return ready ? TimerReadyValue : TimerBusyValue;
}

uint16_t simIntInstall(uint16_t board, HANDLE* event, uint16_t source, uint16_t mode) {
  Locked lock;
  record(SimIntInstall, board, asNumber(event), source, mode);
  sim.state.interruptEvent = *event;  // kept also on failure, so a test can see it closed
  const uint16_t status = sim.status[SimIntInstall];
  if (status != 0) return status;
  if (sim.spoilEvent) {
    sim.state.replacedEvent = *event;
    *event = UnusableHandle;
    sim.state.interruptEvent = UnusableHandle;
  }
  sim.state.interruptInstalled = 1;
  sim.state.pendingInterrupts = 0;
  sim.waiterIdle = false;
  return 0;
}

uint16_t simInterruptRemove() {
  Locked lock;
  record(SimInterruptRemove);
  sim.state.interruptInstalled = 0;
  if (sim.state.replacedEvent != nullptr) CloseHandle(sim.state.replacedEvent);
  sim.state.replacedEvent = nullptr;
  return 0;
}

uint16_t simSetTimerCounter(uint16_t board, uint16_t counter, uint16_t control, uint16_t count) {
  Locked lock;
  record(SimSetTimerCounter, board, counter, control, count);
  sim.state.timerProgrammed = 1;
  return 0;
}

uint16_t simWriteChannel(uint16_t board, uint16_t channel, float value) {
  Locked lock;
  record(SimWriteChannel, board, channel, 0, 0, value);
  return 0;
}
