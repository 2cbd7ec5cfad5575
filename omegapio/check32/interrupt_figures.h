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
  double medianGapSeconds;   // between signalled waits; 0 with fewer than two
  double longestGapSeconds;
  uint32_t mergedWaits;      // waits more than MergedGapPeriods nominal periods after the last
};

// A wait this many nominal interrupt periods after the previous one took more than one
// interrupt: the auto-reset event merged them, as it does for the library's output thread.
constexpr double MergedGapPeriods = 1.5;
constexpr double RateTolerance = 0.10;    // of 4000, for the timer's own rate
constexpr double KeepUpFraction = 0.95;   // of 4000, for the waits this PC took

double nominalInterruptPeriodSeconds();
// CheckOk, CheckNoInterrupts, CheckRateFar or CheckCannotKeepUp.
CheckStatus judgeInterrupts(const InterruptFigures& figures);
// The timer's own rate: from the usual gap when there is one, else the waits a second.
double timerRateEstimate(const InterruptFigures& figures);
// Prints the figures and, in a few lines, what they mean for the output.
void printInterruptFigures(const InterruptFigures& figures, CheckStatus finding);
