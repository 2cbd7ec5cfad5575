#include "interrupt_figures.h"

#include <cstdio>

#include "board_timer.h"
#include "output_thread.h"
#include "test_signal.h"

double nominalInterruptPeriodSeconds() { return 1.0 / TimerInterruptsPerSecond; }

namespace {

double waitsPerSecond(const InterruptFigures& f) {
  return f.seconds > 0.0 ? f.signalled / f.seconds : 0.0;
}

bool timerFast(const InterruptFigures& f) {
  // Every signalled wait took at least one interrupt.
  return waitsPerSecond(f) > TimerInterruptsPerSecond * (1.0 + RateTolerance);
}

bool gapsTell(const InterruptFigures& f) {
  return f.signalled >= 2 && f.bunchedWaits < BunchedLimit * (f.signalled - 1);
}

bool timerSlow(const InterruptFigures& f) {
  return waitsPerSecond(f) < TimerInterruptsPerSecond * (1.0 - RateTolerance) && gapsTell(f) &&
         f.medianGapSeconds > nominalInterruptPeriodSeconds() * (1.0 + RateTolerance) &&
         f.regularFraction >= RegularFraction;
}

}  // namespace

void gapFigures(const uint32_t bins[GapBins + 1], InterruptFigures* f) {
  const uint32_t bunchedBelow =
      static_cast<uint32_t>(BunchedGapPeriods * nominalInterruptPeriodSeconds() * 1e6);
  uint64_t spaced = 0;
  f->bunchedWaits = 0;
  for (uint32_t g = 0; g <= GapBins; ++g) {
    if (g < bunchedBelow) f->bunchedWaits += bins[g];
    else spaced += bins[g];
  }
  f->medianGapSeconds = 0.0;
  f->regularFraction = 0.0;
  if (spaced == 0) return;
  uint64_t seen = 0;
  uint32_t median = bunchedBelow;
  for (; median < GapBins; ++median) {
    seen += bins[median];
    if (seen * 2 >= spaced) break;
  }
  f->medianGapSeconds = (median + 0.5) * 1e-6;
  uint64_t regular = 0;
  const double low = median * (1.0 - RateTolerance), high = (median + 1) * (1.0 + RateTolerance);
  for (uint32_t g = bunchedBelow; g < GapBins; ++g) {
    if (g >= low && g < high) regular += bins[g];
  }
  f->regularFraction = static_cast<double>(regular) / spaced;
}

CheckStatus judgeInterrupts(const InterruptFigures& f) {
  if (waitsPerSecond(f) < TimerInterruptsPerSecond * MissingFraction) return CheckNoInterrupts;
  if (timerFast(f) || timerSlow(f)) return CheckRateFar;
  if (waitsPerSecond(f) < TimerInterruptsPerSecond * KeepUpFraction) return CheckCannotKeepUp;
  return CheckOk;
}

void printInterruptFigures(const InterruptFigures& f, CheckStatus finding) {
  const double seconds = f.seconds > 0.0 ? f.seconds : 1.0;
  const double waitRate = f.signalled / seconds;  // over the counted time, or 1 s
  const double stepsPerSecond = f.steps / seconds;
  std::printf("interrupts: %u signalled waits in %.3f s, %.1f a second (the board's timer: %.0f)\n",
              f.signalled, f.seconds, waitRate, TimerInterruptsPerSecond);
  std::printf("output steps: %u, %.1f a second (every %uth interrupt; the library's pace: %.0f)\n",
              f.steps, stepsPerSecond, static_cast<unsigned>(NominalDivider),
              nominalStepsPerSecond());
  if (f.signalled >= 2) {
    std::printf("gap between signalled waits: usual (median) %.3f ms, longest %.3f ms\n",
                f.medianGapSeconds * 1e3, f.longestGapSeconds * 1e3);
    std::printf("waits that merged interrupts (over %.3f ms after the last): %u (%.2f %%)\n",
                MergedGapPeriods * nominalInterruptPeriodSeconds() * 1e3, f.mergedWaits,
                100.0 * f.mergedWaits / (f.signalled - 1));
    std::printf("waits that came in a bunch (under %.3f ms after the last): %u (%.2f %%)\n",
                BunchedGapPeriods * nominalInterruptPeriodSeconds() * 1e3, f.bunchedWaits,
                100.0 * f.bunchedWaits / (f.signalled - 1));
  }
  if (f.failedWaits > 0) {
    std::printf("waits on the interrupt event that failed: %u (the driver rewrote or closed it)\n",
                f.failedWaits);
  }
  switch (finding) {
    case CheckOk:
      std::printf("meaning: the board interrupts at its rate and this PC keeps up with it: the"
                  " library plays at %.0f steps a second.\n", nominalStepsPerSecond());
      if (f.longestGapSeconds > NominalDivider * nominalInterruptPeriodSeconds()) {
        std::printf("  The longest gap is more than one output step: a step came that much"
                    " late at least once.\n");
      }
      break;
    case CheckNoInterrupts:
      std::printf("meaning: interrupts missing. The driver installed the interrupt but never"
                  " signalled it: the library would play nothing. The board's interrupt line, an"
                  " interrupt another device holds, or the driver's installation.\n");
      break;
    case CheckRateFar:
      if (timerFast(f)) {
        std::printf("meaning: the board's timer interrupts at least %.0f times a second, not %.0f"
                    " (more waits than %.0f interrupts can give):", waitRate,
                    TimerInterruptsPerSecond, TimerInterruptsPerSecond);
      } else {
        std::printf("meaning: the board's timer interrupts about %.0f times a second, not %.0f"
                    " (%.0f %% of the gaps not bunched are about %.3f ms):",
                    1.0 / f.medianGapSeconds, TimerInterruptsPerSecond, 100.0 * f.regularFraction,
                    f.medianGapSeconds * 1e3);
      }
      std::printf(" the library would play that much %s than %.0f steps a second. The timer's"
                  " clock or count is not what the library programmed, or another program"
                  " reprogrammed it.\n", timerFast(f) ? "faster" : "slower",
                  nominalStepsPerSecond());
      break;
    case CheckCannotKeepUp:
      std::printf("meaning: this PC cannot keep up with the board's interrupts: its"
                  " waits took only %.1f of the %.0f interrupts a second, so the library would"
                  " play slower (%.1f steps a second) and unevenly. Other programs keep the"
                  " processor busy, or power saving or a driver delays the thread.\n",
                  waitRate, TimerInterruptsPerSecond, stepsPerSecond);
      if (!gapsTell(f)) {
        std::printf("  %.0f %% of the waits came in bunches: the interrupts reach this program"
                    " late, and the gaps cannot tell whether the board's timer is slow as well.\n",
                    f.signalled >= 2 ? 100.0 * f.bunchedWaits / (f.signalled - 1) : 0.0);
      }
      break;
    default:
      break;
  }
}
