// The simulator's clock: QueryPerformanceCounter, so the timer schedules against an
// absolute time base rather than summing sleeps.
#include "sim_state.h"

void simClockStart() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  sim.ticksPerSecond = static_cast<double>(frequency.QuadPart);
  sim.originTicks = now.QuadPart;
}

int64_t simNowTicks() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

double simSecondsAt(int64_t ticks) {
  return static_cast<double>(ticks - sim.originTicks) / sim.ticksPerSecond;
}
