// The board timer's interrupts: one thread signals the installed event at 4 MHz / count.
// Interrupt n is due at start + n periods on the performance counter, so the rate stays
// exact over minutes however late single signals come; a late thread signals the missed
// interrupts back to back, and the auto-reset event merges those the waiter has not taken,
// as it would with the board.
#include "sim_state.h"

#include <mmsystem.h>

namespace {

// How close to the due time the thread stops sleeping and starts yielding: Sleep(1) can
// take up to about 2 ms even with a 1 ms timer period.
constexpr double SpinWindowSeconds = 0.0025;

// Timer thread.
DWORD WINAPI timerThreadMain(void*) {
  const double periodTicks = sim.timerPeriodTicks;
  const double spinWindowTicks = sim.ticksPerSecond * SpinWindowSeconds;
  const int64_t start = sim.timerStartTicks;
  uint64_t signalled = 0;
  while (!sim.timerStopRequested.load()) {
    const double due = start + (signalled + 1) * periodTicks;
    const double early = due - static_cast<double>(simNowTicks());
    if (early > spinWindowTicks) {
      Sleep(1);
    } else if (early > 0) {
      SwitchToThread();
    } else {
      SetEvent(sim.interruptEvent);
      ++signalled;
      sim.signalsSent.fetch_add(1);
      sim.timerSignals.store(static_cast<uint32_t>(signalled));
    }
  }
  return 0;
}

void stopLocked() {
  if (sim.timerThread == nullptr) return;
  sim.timerStopRequested.store(true);
  WaitForSingleObject(sim.timerThread, INFINITE);
  CloseHandle(sim.timerThread);
  sim.timerThread = nullptr;
  sim.interruptEvent = nullptr;
  timeEndPeriod(1);
}

bool startLocked(HANDLE event) {
  stopLocked();
  sim.interruptEvent = event;
  sim.timerStopRequested.store(false);
  sim.timerPeriodTicks = sim.ticksPerSecond * sim.timerCount / SimTimerClockHz;
  sim.timerSignals.store(0);
  sim.timerStartTicks = simNowTicks();
  timeBeginPeriod(1);
  sim.timerThread = CreateThread(nullptr, 0, timerThreadMain, nullptr, 0, nullptr);
  if (sim.timerThread == nullptr) {
    timeEndPeriod(1);
    return false;
  }
  SetThreadPriority(sim.timerThread, THREAD_PRIORITY_TIME_CRITICAL);
  return true;
}

}  // namespace

// Java thread (PIODA_IntInstall).
bool simTimerStart(HANDLE event) {
  EnterCriticalSection(&sim.timerLock);
  const bool started = startLocked(event);
  LeaveCriticalSection(&sim.timerLock);
  return started;
}

// Output thread (pioInterruptRemove at its end) or Java thread (start, pioDriverClose).
// Returns once the timer thread has ended, so no signal follows.
void simTimerStop() {
  EnterCriticalSection(&sim.timerLock);
  stopLocked();
  LeaveCriticalSection(&sim.timerLock);
}

uint32_t simTimerLag() {
  EnterCriticalSection(&sim.timerLock);
  double lag = 0;
  if (sim.timerThread != nullptr) {
    lag = (simNowTicks() - sim.timerStartTicks) / sim.timerPeriodTicks - sim.timerSignals.load();
  }
  LeaveCriticalSection(&sim.timerLock);
  return lag > 0 ? static_cast<uint32_t>(lag) : 0;
}
