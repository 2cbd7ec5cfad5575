#include "merged_waits.h"

namespace {
// About 64 ms of interrupts: the foresight drifts by at most 6.4 us in a window when the
// timer's rate is 100 ppm off the clock's.
constexpr uint32_t PhaseWindowWaits = 256;
}

void interruptPhaseLost(InterruptPhase* phase) { phase->known = false; }

int32_t interruptsMerged(InterruptPhase* phase, int64_t now) {
  if (!phase->known || now < phase->nextDueMicros) {
    // The first wait, or an interrupt earlier than foreseen: it is taken as due now. A wait
    // that came late is not mistaken for merged ones: the next is foreseen from its due time.
    phase->nextDueMicros = now + InterruptPeriodMicros;
    if (!phase->known) {
      phase->known = true;
      phase->windowEarliestMicros = InterruptPeriodMicros;
      phase->windowWaits = 0;
    }
    return 0;
  }
  // Interrupts due since the previous wait; all but one found the event already set.
  const int64_t due = (now - phase->nextDueMicros) / InterruptPeriodMicros + 1;
  const int64_t lastDue = phase->nextDueMicros + (due - 1) * InterruptPeriodMicros;
  phase->nextDueMicros = lastDue + InterruptPeriodMicros;
  // The earliest wait of each window shows how far the foresight runs ahead of the timer
  // (the two clocks' rates differ a little): it moves by that much.
  const int64_t late = now - lastDue;
  if (late < phase->windowEarliestMicros) phase->windowEarliestMicros = late;
  if (++phase->windowWaits == PhaseWindowWaits) {
    phase->nextDueMicros += phase->windowEarliestMicros;
    phase->windowEarliestMicros = InterruptPeriodMicros;
    phase->windowWaits = 0;
  }
  return due > 1 ? static_cast<int32_t>(due - 1) : 0;
}
