// What counting the interrupts found, and what it means. Pure, so that the judgement is
// tested apart from the board.
#pragma once

#include <cstdint>

#include "check_status.h"
#include "timer_rate_tolerance.h"

// The gaps between signalled waits, in their order. The first ones give the usual gap, one
// period near enough to tell whole periods apart; from then on consecutive gaps are taken
// together until they span whole periods (within a quarter), as a late wait and the one on
// time after it, or a late burst, do. Each such group counts its whole periods, so the
// interrupts over the span are counted exactly however late single waits come, and the span
// over them gives the rate to within a period at either end. The groups' own period then
// stands for the usual gap, so that long groups round right too. A group whose waits all
// found no interrupt pending holds as many interrupts as waits (each took the one that came
// while it waited), unless the interrupts themselves were held up: its whole periods show
// how well the gaps round.
constexpr uint32_t FirstGaps = 1024;       // that give the usual gap
constexpr double WholePeriods = 0.25;      // a group spans whole periods within this
constexpr uint32_t MaxGroupGaps = 64;      // a group never closed is closed anyhow

struct GapCounts {
  double first[FirstGaps];
  bool firstPending[FirstGaps];
  uint32_t firstCount;
  double usualGap;         // 0 until the first gaps are in
  uint32_t gaps;           // noted
  double gapSeconds;       // their sum
  uint32_t bunched;
  double openSeconds;      // of the group not yet closed
  uint32_t openGaps;
  bool openPending;        // a wait of it found an interrupt pending
  bool openHeld;           // a gap of it is several periods
  bool heldBefore;         // so was one of the group closed last
  uint32_t groups;
  double periods;          // of the groups closed
  uint32_t steadyWaits;    // of the groups closed with no wait that found one pending nor
                           // a gap of several periods, in them or the group before
  double steadyPeriods;    // their periods: where not steadyWaits, rounded wrong
  double groupedSeconds;   // their sum
  uint32_t onePeriod;      // groups of one period
  uint32_t merging;        // groups of more periods than gaps: the event merged interrupts
};

struct InterruptFigures {
  double seconds;            // counted
  uint32_t signalled;        // signalled waits
  uint32_t failedWaits;      // waits that failed (not time-outs)
  uint32_t steps;            // output steps: every NominalDivider-th signalled wait
  uint32_t pendingWaits;     // of them, those that found the event signalled already
  double longestGapSeconds;  // between signalled waits
  // From the gaps (gapFigures):
  double spanSeconds;        // from the first signalled wait to the last
  uint32_t bunchedWaits;     // less than half a period after the last: interrupts came late
  double bunchedBelowSeconds;
  uint32_t mergedWaits;      // waits that took more than one interrupt
  double periodSeconds;      // one period, the span over the interrupts; 0 when there is none
  double regularFraction;    // of the groups of gaps, those of one period
  double interrupts;         // the timer's interrupts over the span, in whole periods
  bool rateMeasured;         // the gaps tell the rate; else the count gives its least
};

// Interrupts that come late come in a bunch, closer than this many periods of the reference
// (the nominal one, or the mean gap where shorter: no period is longer than the mean gap).
// A group of gaps spanning more periods than it holds gaps took more interrupts than waits:
// the auto-reset event merged them, as it does for the library's output thread.
constexpr double BunchedGapPeriods = 0.5;
constexpr double KeepUpFraction = 0.95;   // of the timer's interrupts, taken by this PC's waits
constexpr double MissingFraction = 0.01;  // of 4000 a second, with no rate told: none came
// The gaps tell the rate while most are of one length and few come in bunches; few waits
// find an interrupt already pending and merge none (a timer too fast to follow gives gaps of
// the program's own pace); and the groups of waits that found none pending round to as many
// whole periods as waits, within half the tolerance. Gaps spread around the period by a
// good share of it round wrong, and the rounding follows the period the groups give: the
// count can then be off by more than the tolerance with every group in whole periods.
constexpr double RegularFraction = 0.5;
constexpr double BunchedLimit = 0.10;
constexpr double SteadyAgree = 0.5 * TimerRateTolerance;
constexpr uint32_t MinGapsForRate = 8;
// The least --seconds whose count measures a timer near its rate to a tenth of the tolerance
// (one period's uncertainty at each end of the span).
constexpr uint32_t RateResolutionSeconds = 1;

double nominalInterruptPeriodSeconds();
void clearGaps(GapCounts* counts);
// Counts one gap between signalled waits, in their order: the one that ended it found an
// interrupt pending, or not.
void noteGap(GapCounts* counts, double gapSeconds, bool pending);
// The gap figures from the counts and figures.signalled; closes the last group.
void gapFigures(GapCounts* counts, InterruptFigures* figures);
// The timer's rate: measured when figures.rateMeasured, else at least that.
double timerRate(const InterruptFigures& figures);
// How far the rate may be off by the measurement alone, a fraction of it.
double rateResolution(const InterruptFigures& figures);
// CheckOk, CheckNoInterrupts, CheckRateFar or CheckCannotKeepUp.
CheckStatus judgeInterrupts(const InterruptFigures& figures);
// Prints the figures and, in a few lines, what they mean for the output.
void printInterruptFigures(const InterruptFigures& figures, CheckStatus finding);
