// The board timer's interrupts: one thread signals the installed event at 4 MHz / count.
// Interrupts are due on a schedule on the monotonic clock, so the rate stays exact over
// minutes however late single signals come; a late thread signals the missed interrupts
// back to back, and the auto-reset event merges those the waiter has not taken, as it would
// with the board. Faults (a burst at a multiple of the rate, or a gap with no interrupts)
// rebase the schedule at the moment the timer thread takes them up. The thread stands for
// the board, which load cannot delay: it runs as high as the process may put it, and counts
// the interrupts it signals late all the same (QOR_SIM_TIMER_REPORT).
#include "sim_state.h"

namespace {

// The one place that says when an interrupt is due. `interrupt` counts from the start of
// the running timer, from 1.
int64_t dueTicks(const SimSchedule& schedule, uint64_t interrupt) {
  const uint64_t k = interrupt - schedule.startInterrupt;
  if (k <= schedule.faultInterrupts) {
    return schedule.startTicks + static_cast<int64_t>(k * schedule.faultPeriodTicks);
  }
  return schedule.faultEndTicks +
         static_cast<int64_t>((k - schedule.faultInterrupts) * schedule.periodTicks);
}

// Interrupts due by `now` since the schedule's origin (fractional).
double interruptsDueBy(const SimSchedule& schedule, int64_t now) {
  if (now < schedule.faultEndTicks) {
    if (schedule.faultPeriodTicks <= 0) return 0;
    const double due = (now - schedule.startTicks) / schedule.faultPeriodTicks;
    return due < schedule.faultInterrupts ? due : static_cast<double>(schedule.faultInterrupts);
  }
  return schedule.faultInterrupts + (now - schedule.faultEndTicks) / schedule.periodTicks;
}

// A schedule without a fault: interrupt startInterrupt + k at `start` + k periods.
SimSchedule nominalFrom(int64_t start, uint64_t startInterrupt, double periodTicks) {
  return SimSchedule{start, startInterrupt, periodTicks, 0.0, 0, start};
}

// The schedule from now on for a fault request (see SimBoard::faultRequest).
SimSchedule faultFrom(const SimSchedule& nominal, uint64_t signalled, uint64_t request) {
  const uint32_t rateMultiple = static_cast<uint32_t>(request >> 32);
  const uint32_t durationMs = static_cast<uint32_t>(request);
  const int64_t now = simNowTicks();
  SimSchedule schedule = nominalFrom(now, signalled, nominal.periodTicks);
  schedule.faultEndTicks = now + static_cast<int64_t>(durationMs * sim.ticksPerSecond / 1000.0);
  if (rateMultiple > 0) {
    schedule.faultPeriodTicks = nominal.periodTicks / rateMultiple;
    schedule.faultInterrupts =
        static_cast<uint64_t>((schedule.faultEndTicks - now) / schedule.faultPeriodTicks);
  }
  return schedule;
}

// Timer thread.
void noteLateness(int64_t lateTicks, double periodTicks) {
  if (lateTicks > periodTicks) sim.lateSignals += 1;
  if (lateTicks > sim.maxLateTicks) sim.maxLateTicks = lateTicks;
}

// Caller's thread, once the timer thread has ended: one line a run appended to the file that
// QOR_SIM_TIMER_REPORT names.
void writeTimerReport() {
  char path[SimPathMax];
  if (!simEnvText("QOR_SIM_TIMER_REPORT", path, sizeof path)) return;
  FILE* file = fopen(path, "a");
  if (file == nullptr) return;
  const double usPerTick = 1e6 / sim.ticksPerSecond;
  fprintf(file,
          "timer: %u interrupts signalled, %u of them more than a period (%.0f us) late, "
          "the latest %.0f us late\n",
          sim.timerSignals.load(), sim.lateSignals, sim.schedule.periodTicks * usPerTick,
          sim.maxLateTicks * usPerTick);
  fclose(file);
}

// Timer thread.
void timerThreadMain() {
  simLock(&sim.scheduleLock);
  SimSchedule schedule = sim.schedule;
  simUnlock(&sim.scheduleLock);
  uint64_t signalled = 0;
  while (!sim.timerStopRequested.load()) {
    const uint64_t fault = sim.faultRequest.exchange(0);
    if (fault != 0) {
      schedule = faultFrom(schedule, signalled, fault);
      simLock(&sim.scheduleLock);
      sim.schedule = schedule;
      simUnlock(&sim.scheduleLock);
    }
    const int64_t due = dueTicks(schedule, signalled + 1);
    if (!simTimerWaitUntil(due)) continue;
    noteLateness(simNowTicks() - due, schedule.periodTicks);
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
  writeTimerReport();
  sim.timerRunning = false;
  sim.interruptEvent = nullptr;
}

bool startLocked(PlatformEvent event) {
  stopLocked();
  sim.interruptEvent = event;
  sim.timerStopRequested.store(false);
  sim.faultRequest.store(0);
  sim.timerSignals.store(0);
  sim.lateSignals = 0;
  sim.maxLateTicks = 0;
  const double periodTicks =
      sim.ticksPerSecond * sim.timerCount / SimTimerClockHz / simInterruptRateFactor();
  simLock(&sim.scheduleLock);
  sim.schedule = nominalFrom(simNowTicks(), 0, periodTicks);
  simUnlock(&sim.scheduleLock);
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
    simLock(&sim.scheduleLock);
    const SimSchedule schedule = sim.schedule;
    simUnlock(&sim.scheduleLock);
    lag = schedule.startInterrupt + interruptsDueBy(schedule, simNowTicks()) -
          sim.timerSignals.load();
  }
  simUnlock(&sim.timerLock);
  return lag > 0 ? static_cast<uint32_t>(lag) : 0;
}

void simTimerFault(uint32_t rateMultiple, uint32_t durationMs) {
  simLock(&sim.timerLock);
  if (sim.timerRunning && durationMs > 0) {
    sim.faultRequest.store((static_cast<uint64_t>(rateMultiple) << 32) | durationMs);
  }
  simUnlock(&sim.timerLock);
}
