// What counting the interrupts found, and what it means. Pure, so that the judgement is
// tested apart from the board.
#pragma once

#include <cstdint>

#include "check_status.h"

struct InterruptFigures {
  double seconds;            // counted
  uint32_t signalled;        // signalled waits
  uint32_t failedWaits;      // waits that failed (not time-outs)
  uint32_t steps;            // output steps: every NominalDivider-th signalled wait
  double longestGapSeconds;  // between signalled waits
  uint32_t mergedWaits;      // more than MergedGapPeriods nominal periods after the last wait
  // From the gaps (gapFigures):
  uint32_t bunchedWaits;     // less than BunchedGapPeriods nominal periods after the last
  double medianGapSeconds;   // the usual gap, of those not bunched; 0 when there is none
  double regularFraction;    // of the gaps not bunched, those within RateTolerance of the usual
};

// A wait this many nominal interrupt periods after the previous one took more than one
// interrupt: the auto-reset event merged them, as it does for the library's output thread.
constexpr double MergedGapPeriods = 1.5;
// Interrupts that come late come in a bunch, closer than this; they tell nothing of the rate.
constexpr double BunchedGapPeriods = 0.5;
constexpr double RateTolerance = 0.10;    // of 4000 a second, for the timer's own rate
constexpr double KeepUpFraction = 0.95;   // of 4000 a second, for the waits this PC took
constexpr double MissingFraction = 0.01;  // of 4000 a second: fewer waits are interrupts missing
// A slow timer gives gaps of one length; lost interrupts give gaps of several. The gaps tell
// only while few waits come in bunches: late interrupts, which come anyhow.
constexpr double RegularFraction = 0.5;
constexpr double BunchedLimit = 0.10;
constexpr uint32_t GapBins = 20000;       // gaps counted by whole microseconds up to 20 ms

double nominalInterruptPeriodSeconds();
// The gap figures from `bins[g]`, the number of gaps of g microseconds (g below GapBins),
// and bins[GapBins], the number of longer ones.
void gapFigures(const uint32_t bins[GapBins + 1], InterruptFigures* figures);
// CheckOk, CheckNoInterrupts, CheckRateFar or CheckCannotKeepUp.
CheckStatus judgeInterrupts(const InterruptFigures& figures);
// Prints the figures and, in a few lines, what they mean for the output.
void printInterruptFigures(const InterruptFigures& figures, CheckStatus finding);
