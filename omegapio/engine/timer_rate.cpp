#include "timer_rate.h"

#include <algorithm>

namespace {

void startWindow(TimerRateMeter* m, int64_t now) {
  m->windowStartMicros = now;
  m->regularMicros = 0;
  m->regularGaps = 0;
  m->sampled = 0;
}

// The median of a full sample, or 0.
int64_t sampleMedian(TimerRateMeter* m) {
  if (m->sampled < RateSampleGaps) return 0;
  std::nth_element(m->sample, m->sample + RateSampleGaps / 2, m->sample + RateSampleGaps);
  return m->sample[RateSampleGaps / 2] > 0 ? m->sample[RateSampleGaps / 2] : 0;
}

// What the run held since its last steady wait is dropped.
void breakRun(TimerRateMeter* m) {
  m->inRun = false;
  m->lastGapSteady = false;
  m->runMicros = 0;
  m->runGaps = 0;
}

}  // namespace

void timerRateReset(TimerRateMeter* m) { *m = TimerRateMeter{}; }

void timerRateLost(TimerRateMeter* m) { m->known = false; }

bool timerRateWait(TimerRateMeter* m, int64_t now, double* interruptsPerSecond,
                   int64_t* windowMicros) {
  const bool hadGap = m->known;
  const int64_t gap = now - m->lastWaitMicros;
  m->known = true;
  m->lastWaitMicros = now;
  if (!hadGap) {
    breakRun(m);
    return false;
  }
  if (m->sampled < RateSampleGaps) m->sample[m->sampled++] = gap;
  if (m->referenceGap == 0) {
    // Nothing is counted before the first median; the first window opens with it.
    m->referenceGap = sampleMedian(m);
    if (m->referenceGap != 0) startWindow(m, now);
    return false;
  }

  const int64_t ref = m->referenceGap;
  if (2 * gap < ref || 2 * gap > 3 * ref) {
    breakRun(m);
  } else {
    const int64_t off = gap < ref ? ref - gap : gap - ref;
    // Within the clock's microsecond as well, for a timer a few microseconds apart.
    const bool steady = 8 * off <= ref || off <= 1;
    const bool steadyWait = steady && m->lastGapSteady;
    m->lastGapSteady = steady;
    if (m->inRun) {
      m->runMicros += gap;
      m->runGaps += 1;
    }
    if (steadyWait) {
      m->regularMicros += m->runMicros;
      m->regularGaps += m->runGaps;
      m->inRun = true;
      m->runMicros = 0;
      m->runGaps = 0;
    }
    const int64_t window = now - m->windowStartMicros;
    const int64_t length = m->figures == 0 ? FirstRateWindowMicros : RateWindowMicros;
    if (window >= length && steadyWait) {
      const bool figure = m->regularGaps != 0;
      if (figure) {
        *interruptsPerSecond = static_cast<double>(m->regularGaps) * 1e6 / m->regularMicros;
        *windowMicros = window;
        m->figures += 1;
      }
      // The next window's band from this one's sample: a timer that changes its rate is
      // followed.
      const int64_t median = sampleMedian(m);
      if (median != 0) m->referenceGap = median;
      startWindow(m, now);
      return figure;
    }
  }
  // No steady wait for two windows (the timer changed its rate, or the waits are too uneven):
  // the band is learnt anew, as at the start.
  if (now - m->windowStartMicros >= 2 * RateWindowMicros) {
    m->referenceGap = 0;
    m->sampled = 0;
    breakRun(m);
  }
  return false;
}
