#include "interrupt_figures.h"

#include <cstdio>

#include "board_timer.h"
#include "output_thread.h"
#include "test_signal.h"

double nominalInterruptPeriodSeconds() { return 1.0 / TimerInterruptsPerSecond; }

double timerRateEstimate(const InterruptFigures& f) {
  if (f.medianGapSeconds > 0.0) return 1.0 / f.medianGapSeconds;
  return f.seconds > 0.0 ? f.signalled / f.seconds : 0.0;
}

CheckStatus judgeInterrupts(const InterruptFigures& f) {
  if (f.signalled == 0) return CheckNoInterrupts;
  const double waitsPerSecond = f.seconds > 0.0 ? f.signalled / f.seconds : 0.0;
  const double rate = timerRateEstimate(f);
  // More waits than interrupts due can only come from a faster timer; the usual gap tells a
  // slower timer from a PC that merges interrupts.
  if (rate < TimerInterruptsPerSecond * (1.0 - RateTolerance) ||
      rate > TimerInterruptsPerSecond * (1.0 + RateTolerance) ||
      waitsPerSecond > TimerInterruptsPerSecond * (1.0 + RateTolerance)) {
    return CheckRateFar;
  }
  if (waitsPerSecond < TimerInterruptsPerSecond * KeepUpFraction) return CheckCannotKeepUp;
  return CheckOk;
}

void printInterruptFigures(const InterruptFigures& f, CheckStatus finding) {
  const double seconds = f.seconds > 0.0 ? f.seconds : 1.0;
  const double waitsPerSecond = f.signalled / seconds;
  const double stepsPerSecond = f.steps / seconds;
  std::printf("interrupts: %u signalled waits in %.3f s, %.1f a second (the board's timer: %.0f)\n",
              f.signalled, f.seconds, waitsPerSecond, TimerInterruptsPerSecond);
  std::printf("output steps: %u, %.1f a second (every %uth interrupt; the library's pace: %.0f)\n",
              f.steps, stepsPerSecond, static_cast<unsigned>(NominalDivider),
              nominalStepsPerSecond());
  if (f.signalled >= 2) {
    std::printf("gap between signalled waits: usual (median) %.3f ms, longest %.3f ms\n",
                f.medianGapSeconds * 1e3, f.longestGapSeconds * 1e3);
    std::printf("waits that merged interrupts (over %.3f ms after the last): %u (%.2f %%)\n",
                MergedGapPeriods * nominalInterruptPeriodSeconds() * 1e3, f.mergedWaits,
                100.0 * f.mergedWaits / (f.signalled - 1));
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
      std::printf("meaning: the board's timer interrupts about %.0f times a second, not %.0f:"
                  " the library would play at about %.0f steps a second instead of %.0f (the"
                  " timer's clock or count is not what the library programmed, or another"
                  " program reprogrammed it).\n", timerRateEstimate(f), TimerInterruptsPerSecond,
                  timerRateEstimate(f) / NominalDivider, nominalStepsPerSecond());
      break;
    case CheckCannotKeepUp:
      std::printf("meaning: the board interrupts at its rate, but this PC cannot keep up: its"
                  " waits took only %.1f of the %.0f interrupts a second, so the library would"
                  " play slower (%.1f steps a second) and unevenly. Other programs keep the"
                  " processor busy, or power saving or a driver delays the thread.\n",
                  waitsPerSecond, TimerInterruptsPerSecond, stepsPerSecond);
      break;
    default:
      break;
  }
}
