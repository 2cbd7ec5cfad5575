// The board timer's interrupts: one thread signals the installed event at 4 MHz / count.
// Interrupt n is due at start + n periods on the monotonic clock, so the rate stays exact
// over minutes however late single signals come; a late thread signals the missed
// interrupts back to back, and the auto-reset event merges those the waiter has not taken,
// as it would with the board.
#include "sim_state.h"

namespace {

// The one place that says when an interrupt is due: a change of rate or a pause of the
// interrupts belongs here.
int64_t dueTicks(const SimSchedule& schedule, uint64_t interrupt) {
  return schedule.startTicks + static_cast<int64_t>(interrupt * schedule.periodTicks);
}

// Timer thread.
void timerThreadMain() {
  const SimSchedule schedule = sim.schedule;
  uint64_t signalled = 0;
  while (!sim.timerStopRequested.load()) {
    if (!simTimerWaitUntil(dueTicks(schedule, signalled + 1))) continue;
    simSignalEvent(sim.interruptEvent);
    ++signalled;
    sim.signalsSent.fetch_add(1);
    sim.timerSignals.store(static_cast<uint32_t>(signalled));
  }
}

void stopLocked() {
  if (!sim.timerRunning) return;
  sim.timerStopRequested.store(true);
  simTimerThreadJoin(sim.timerThread);
  sim.timerRunning = false;
  sim.interruptEvent = nullptr;
}

bool startLocked(PlatformEvent event) {
  stopLocked();
  sim.interruptEvent = event;
  sim.timerStopRequested.store(false);
  sim.schedule.periodTicks = sim.ticksPerSecond * sim.timerCount / SimTimerClockHz;
  sim.timerSignals.store(0);
  sim.schedule.startTicks = simNowTicks();
  sim.timerRunning = simTimerThreadStart(&sim.timerThread, timerThreadMain);
  return sim.timerRunning;
}

}  // namespace

// Java thread (PIODA_IntInstall).
bool simTimerStart(PlatformEvent event) {
  simLock(&sim.timerLock);
  const bool started = startLocked(event);
  simUnlock(&sim.timerLock);
  return started;
}

// Output thread (pioInterruptRemove at its end) or Java thread (start, pioDriverClose).
// Returns once the timer thread has ended, so no signal follows.
void simTimerStop() {
  simLock(&sim.timerLock);
  stopLocked();
  simUnlock(&sim.timerLock);
}

uint32_t simTimerLag() {
  simLock(&sim.timerLock);
  double lag = 0;
  if (sim.timerRunning) {
    lag = (simNowTicks() - sim.schedule.startTicks) / sim.schedule.periodTicks -
          sim.timerSignals.load();
  }
  simUnlock(&sim.timerLock);
  return lag > 0 ? static_cast<uint32_t>(lag) : 0;
}
