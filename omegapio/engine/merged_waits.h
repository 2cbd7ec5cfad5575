// Telling, from the times of the signalled waits alone, which waits merged interrupts: the
// board's timer interrupts every 250 us, and an interrupt that comes while the event is still
// set from the previous one is lost in it. The driver does not count them, so the waits'
// times are matched against where the interrupts are due. Output thread only.
#pragma once

#include <cstdint>

#include "board_timer.h"

constexpr int64_t InterruptPeriodMicros = int64_t{TimerCount} * 1000000 / TimerClockHz;
static_assert(InterruptPeriodMicros * TimerClockHz == int64_t{TimerCount} * 1000000,
              "a whole number of microseconds between interrupts");

struct InterruptPhase {
  bool known;
  int64_t nextDueMicros;         // where the next interrupt is due
  int64_t windowEarliestMicros;  // the least lateness of a wait in this window
  uint32_t windowWaits;
};

// A wait that timed out or failed: no interrupt came during it, so where they are due is
// no longer known.
void interruptPhaseLost(InterruptPhase* phase);
// A signalled wait returned at `nowMicros` (monotonic): how many interrupts beyond the one
// that satisfied it were due since the previous wait (0 for nearly every wait).
int32_t interruptsMerged(InterruptPhase* phase, int64_t nowMicros);
