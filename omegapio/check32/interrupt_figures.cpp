#include "interrupt_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "board_timer.h"
#include "output_thread.h"
#include "test_signal.h"
#include "timer_rate_tolerance.h"

double nominalInterruptPeriodSeconds() { return 1.0 / TimerInterruptsPerSecond; }

namespace {

constexpr uint32_t ReferenceGaps = 100;
constexpr double RefinedAfterPeriods = 256;
constexpr double HeldUpPeriods = 1.75;  // a gap of two periods at least, rounded

uint32_t gapCount(const InterruptFigures& f) { return f.signalled > 0 ? f.signalled - 1 : 0; }

// Every signalled wait took at least one interrupt, though the first ones may have been due
// before the span began: a burst of the late ones, no longer than the longest gap.
double leastRate(const InterruptFigures& f) {
  const double span = f.spanSeconds + f.longestGapSeconds;
  return span > 0.0 ? gapCount(f) / span : 0.0;
}

// The nominal period, or the mean gap where shorter (a fast timer), once there are enough
// gaps that a burst at the start does not make the mean.
double referencePeriod(uint32_t gaps, double gapSeconds) {
  const double mean = gaps >= ReferenceGaps ? gapSeconds / gaps : 1.0;
  return mean < nominalInterruptPeriodSeconds() ? mean : nominalInterruptPeriodSeconds();
}

// One period from the first gaps: the shortest common gap, for lost interrupts leave gaps of
// several, and bunches none. A seed from the shortest tenth of the gaps not bunched, then the
// middle of those near it. 0 when there is none.
double usualGapOf(double* gaps, uint32_t count) {
  double sum = 0.0;
  for (uint32_t i = 0; i < count; ++i) sum += gaps[i];
  const double bunchedBelow = BunchedGapPeriods * referencePeriod(count, sum);
  std::sort(gaps, gaps + count);
  double* const end = gaps + count;
  double* const spaced = std::lower_bound(gaps, end, bunchedBelow);
  if (spaced == end) return 0.0;
  const double seed = spaced[(end - spaced) / 10];
  double* const low = std::lower_bound(spaced, end, 0.75 * seed);
  double* const high = std::upper_bound(spaced, end, 1.25 * seed);
  return low[(high - low) / 2];
}

void closeGroup(GapCounts* c) {
  const double periods = std::nearbyint(c->openSeconds / c->usualGap);
  c->groups += 1;
  c->periods += periods;
  c->groupedSeconds += c->openSeconds;
  if (periods == 1.0) c->onePeriod += 1;
  if (periods > c->openGaps) c->merging += 1;
  // A gap of several periods with no wait that found one pending is the interrupts held up,
  // not the program: they come late, in a bunch in the next group, and the whole periods of
  // the two count them right.
  if (!c->openPending && !c->openHeld && !c->heldBefore) {
    c->steadyWaits += c->openGaps;
    c->steadyPeriods += periods;
  }
  c->heldBefore = c->openHeld;
  c->openSeconds = 0.0;
  c->openGaps = 0;
  c->openPending = false;
  c->openHeld = false;
  // The period the groups so far give, finer than the first gaps' usual one: a long group
  // is then rounded right.
  if (c->periods >= RefinedAfterPeriods) c->usualGap = c->groupedSeconds / c->periods;
}

void groupGap(GapCounts* c, double gapSeconds, bool pending) {
  c->openSeconds += gapSeconds;
  c->openGaps += 1;
  c->openPending = c->openPending || pending;
  c->openHeld = c->openHeld || gapSeconds >= HeldUpPeriods * c->usualGap;
  const double periods = c->openSeconds / c->usualGap;
  const double whole = std::nearbyint(periods);
  if ((whole >= 1.0 && std::fabs(periods - whole) <= WholePeriods) ||
      c->openGaps >= MaxGroupGaps) {
    closeGroup(c);
  }
}

// Once the first gaps are in: the usual gap from them, and their groups.
void groupFirstGaps(GapCounts* c) {
  double sorted[FirstGaps];
  std::copy(c->first, c->first + c->firstCount, sorted);
  c->usualGap = usualGapOf(sorted, c->firstCount);
  if (c->usualGap <= 0.0) return;
  for (uint32_t i = 0; i < c->firstCount; ++i) groupGap(c, c->first[i], c->firstPending[i]);
}

}  // namespace

void clearGaps(GapCounts* counts) { *counts = GapCounts{}; }

void noteGap(GapCounts* c, double gapSeconds, bool pending) {
  if (c->gaps > 0 && gapSeconds < BunchedGapPeriods * referencePeriod(c->gaps, c->gapSeconds)) {
    c->bunched += 1;
  }
  c->gaps += 1;
  c->gapSeconds += gapSeconds;
  if (c->firstCount < FirstGaps) {
    c->firstPending[c->firstCount] = pending;
    c->first[c->firstCount++] = gapSeconds;
    if (c->firstCount == FirstGaps) groupFirstGaps(c);
  } else if (c->usualGap > 0.0) {
    groupGap(c, gapSeconds, pending);
  }
}

void gapFigures(GapCounts* c, InterruptFigures* f) {
  if (c->firstCount > 0 && c->firstCount < FirstGaps) groupFirstGaps(c);
  if (c->usualGap > 0.0 && c->openGaps > 0) closeGroup(c);
  f->spanSeconds = c->gapSeconds;
  f->bunchedWaits = c->bunched;
  f->bunchedBelowSeconds = BunchedGapPeriods * referencePeriod(c->gaps, c->gapSeconds);
  f->mergedWaits = c->merging;
  f->interrupts = c->periods;
  f->periodSeconds = c->periods > 0.0 ? c->gapSeconds / c->periods : 0.0;
  f->regularFraction = c->groups > 0 ? static_cast<double>(c->onePeriod) / c->groups : 0.0;
  const uint32_t gaps = gapCount(*f);
  // The merging waits that found an interrupt pending, as lost interrupts make them.
  const uint32_t merged = std::min(f->mergedWaits, f->pendingWaits);
  f->rateMeasured = gaps >= MinGapsForRate && f->bunchedWaits < BunchedLimit * gaps &&
                    f->pendingWaits - merged < BunchedLimit * f->signalled &&
                    std::fabs(c->steadyPeriods - c->steadyWaits) <= SteadyAgree * c->steadyWaits &&
                    f->regularFraction >= RegularFraction && c->periods >= 0.99 * gaps;
}

double timerRate(const InterruptFigures& f) {
  return f.rateMeasured ? f.interrupts / f.spanSeconds : leastRate(f);
}

double rateResolution(const InterruptFigures& f) {
  // The first and the last wait each come up to a period after their interrupt.
  return f.spanSeconds > 0.0 ? 2.0 * f.periodSeconds / f.spanSeconds : 1.0;
}

namespace {

// The rate's distance from its nominal value, a fraction of it: + fast, - slow.
double rateOff(const InterruptFigures& f) {
  return timerRate(f) / TimerInterruptsPerSecond - 1.0;
}

bool offRate(const InterruptFigures& f) {
  if (f.rateMeasured) return std::fabs(rateOff(f)) > TimerRateTolerance;
  return rateOff(f) > TimerRateTolerance;  // more waits than the timer can give
}

double takenFraction(const InterruptFigures& f) {
  return f.interrupts > 0.0 ? gapCount(f) / f.interrupts : 0.0;
}

}  // namespace

CheckStatus judgeInterrupts(const InterruptFigures& f) {
  const double waitsPerSecond = f.seconds > 0.0 ? f.signalled / f.seconds : 0.0;
  if (gapCount(f) == 0 ||
      (!f.rateMeasured && waitsPerSecond < TimerInterruptsPerSecond * MissingFraction)) {
    return CheckNoInterrupts;
  }
  if (offRate(f)) return CheckRateFar;
  if (!f.rateMeasured || takenFraction(f) < KeepUpFraction) return CheckCannotKeepUp;
  return CheckOk;
}

namespace {

// As printed: a figure that rounds to 0.00 prints with no sign.
double percent(double fraction) {
  const double p = 100.0 * fraction;
  return std::fabs(p) < 0.005 ? 0.0 : p;
}

void printRate(const InterruptFigures& f) {
  const double rate = timerRate(f);
  if (f.rateMeasured) {
    std::printf("the board's timer: %.1f interrupts a second, %+.2f %% from %.0f (measured to"
                " %.2f %%; it may stray %.1f %%)\n", rate, percent(rateOff(f)),
                TimerInterruptsPerSecond, percent(rateResolution(f)),
                percent(TimerRateTolerance));
  } else {
    std::printf("the board's timer: at least %.1f interrupts a second, %+.2f %% from %.0f (the"
                " gaps do not tell the rate, only the waits' count)\n", rate,
                percent(rateOff(f)), TimerInterruptsPerSecond);
  }
}

}  // namespace

void printInterruptFigures(const InterruptFigures& f, CheckStatus finding) {
  const double seconds = f.seconds > 0.0 ? f.seconds : 1.0;
  const double waitRate = f.signalled / seconds;  // over the counted time, or 1 s
  const double stepsPerSecond = f.steps / seconds;
  const double nominalSteps = nominalStepsPerSecond();
  std::printf("interrupts: %u signalled waits in %.3f s, %.1f a second (the board's timer:"
              " %.0f)\n", f.signalled, f.seconds, waitRate, TimerInterruptsPerSecond);
  std::printf("output steps: %u, %.1f a second, %+.2f %% from the library's pace of %.0f (every"
              " %uth wait)\n", f.steps, stepsPerSecond,
              percent(stepsPerSecond / nominalSteps - 1.0), nominalSteps,
              static_cast<unsigned>(NominalDivider));
  const uint32_t gaps = gapCount(f);
  if (gaps > 0 && f.periodSeconds > 0.0) {
    printRate(f);
    std::printf("gap between signalled waits: usual %.4f ms, longest %.3f ms\n",
                f.periodSeconds * 1e3, f.longestGapSeconds * 1e3);
    std::printf("waits that merged interrupts (took more than one): %u (%.2f %%)\n",
                f.mergedWaits, 100.0 * f.mergedWaits / gaps);
    std::printf("waits that came in a bunch (under %.3f ms after the last): %u (%.2f %%)\n",
                f.bunchedBelowSeconds * 1e3, f.bunchedWaits,
                100.0 * f.bunchedWaits / gaps);
    std::printf("waits that found an interrupt pending (it came while the program was busy):"
                " %u (%.2f %%)\n", f.pendingWaits, 100.0 * f.pendingWaits / f.signalled);
  }
  if (f.failedWaits > 0) {
    std::printf("waits on the interrupt event that failed: %u (the driver rewrote or closed it)\n",
                f.failedWaits);
  }
  const double rate = timerRate(f);
  const double playSteps = rate / NominalDivider;
  switch (finding) {
    case CheckOk:
      std::printf("meaning: the board's timer keeps its rate (%.1f interrupts a second, %+.2f %%"
                  " from %.0f) and this PC keeps up with it (%.1f %% of the interrupts taken):"
                  " the library plays at %.1f steps a second, %+.2f %% from %.0f.\n", rate,
                  percent(rateOff(f)), TimerInterruptsPerSecond, percent(takenFraction(f)),
                  playSteps, percent(playSteps / nominalSteps - 1.0), nominalSteps);
      if (f.longestGapSeconds > NominalDivider * f.periodSeconds) {
        std::printf("  The longest gap is more than one output step: a step came that much"
                    " late at least once.\n");
      }
      break;
    case CheckNoInterrupts:
      std::printf("meaning: interrupts missing. The driver installed the interrupt but never"
                  " signalled it%s: the library would play nothing. The board's interrupt line,"
                  " an interrupt another device holds, or the driver's installation.\n",
                  f.signalled > 0 ? " as a timer does" : "");
      break;
    case CheckRateFar: {
      const bool fast = rateOff(f) > 0.0;
      std::printf("meaning: the board's timer runs %s%.2f %% %s (%s%.1f interrupts a second, not"
                  " %.0f; it may stray %.1f %%): the library would play at %s%.1f steps a second,"
                  " not %.0f. The timer's clock or count is not what the library programmed, or"
                  " another program reprogrammed it.\n", f.rateMeasured ? "" : "at least ",
                  percent(std::fabs(rateOff(f))), fast ? "fast" : "slow",
                  f.rateMeasured ? "" : "at least ", rate, TimerInterruptsPerSecond,
                  percent(TimerRateTolerance), f.rateMeasured ? "" : "at least ", playSteps,
                  nominalSteps);
      break;
    }
    case CheckCannotKeepUp:
      if (f.rateMeasured) {
        std::printf("meaning: this PC cannot keep up with the board's interrupts: the timer gave"
                    " %.1f a second (%+.2f %% from %.0f) but the waits took only %.1f %% of them,"
                    " so the library would play slower (%.1f steps a second) and unevenly. Other"
                    " programs keep the processor busy, or power saving or a driver delays the"
                    " thread.\n", rate, percent(rateOff(f)), TimerInterruptsPerSecond,
                    percent(takenFraction(f)), stepsPerSecond);
      } else {
        std::printf("meaning: this PC cannot keep up with the board's interrupts: its waits took"
                    " %.1f a second of the %.0f the timer should give, so the library would play"
                    " slower (%.1f steps a second) and unevenly. %.0f %% of the waits came in"
                    " bunches and %.0f %% of the others are of one length: the interrupts reach"
                    " this program late, and the gaps cannot tell whether the board's timer is"
                    " off its rate as well. Other programs keep the processor busy, or power"
                    " saving or a driver delays the thread.\n",
                    waitRate, TimerInterruptsPerSecond, stepsPerSecond,
                    gaps > 0 ? 100.0 * f.bunchedWaits / gaps : 0.0, percent(f.regularFraction));
      }
      break;
    default:
      break;
  }
}
