// Measuring the board timer's rate from the times of the signalled waits alone, on the
// monotonic clock: the waits' usual spacing is the timer's period, whatever the PC adds to
// single waits. Runs of gaps near the median of a sample of gaps (between half and one and a
// half of it) are summed; a run is taken up to its last steady wait (one whose gap and the gap
// before it lie within an eighth of the median: it came as late as the waits before it), so a
// late wait's long gap is counted only with the short one after it, and a gap beyond the band
// (interrupts merged, a stall) drops what its run held since its last steady wait. Windows end
// at a steady wait too. The first figure covers about 1 s, each later one about 5 s, each with
// a new median. Output thread only; nothing is allocated.
#pragma once

#include <cstdint>

constexpr uint32_t RateSampleGaps = 63;  // odd: the median is one of them
constexpr int64_t FirstRateWindowMicros = 1000000;
constexpr int64_t RateWindowMicros = 5000000;

struct TimerRateMeter {
  bool known;  // lastWaitMicros holds the previous signalled wait
  int64_t lastWaitMicros;
  bool lastGapSteady;
  bool inRun;  // since a steady wait, every gap in the band
  int64_t runMicros;
  uint32_t runGaps;  // since the run's last steady wait
  int64_t referenceGap;  // the median of the last sample; 0 before the first
  int64_t sample[RateSampleGaps];
  uint32_t sampled;
  int64_t windowStartMicros;
  int64_t regularMicros;
  uint32_t regularGaps;
  uint32_t figures;
};

// A new run: nothing measured yet.
void timerRateReset(TimerRateMeter* meter);
// A wait that timed out or failed: the next gap is not the timer's.
void timerRateLost(TimerRateMeter* meter);
// A signalled wait at `nowMicros`. True when a window has ended: `interruptsPerSecond` and
// `windowMicros` get its figure.
bool timerRateWait(TimerRateMeter* meter, int64_t nowMicros, double* interruptsPerSecond,
                   int64_t* windowMicros);
