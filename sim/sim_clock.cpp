// The simulator's clock: monotonic ticks, so the timer schedules against an absolute time
// base rather than summing sleeps.
#include "sim_state.h"

void simClockStart() {
  sim.ticksPerSecond = simTicksPerSecond();
  sim.originTicks = simNowTicks();
}

double simSecondsAt(int64_t ticks) {
  return static_cast<double>(ticks - sim.originTicks) / sim.ticksPerSecond;
}
