/*
 * Times the signalled waits on the board's interrupt event and, when the plan plays, writes one
 * signal value to the chosen channels at each output step. Times are performance counter ticks, so
 * startCheckClock must run first: it sets the origin and the tick rate that the rest divide by.
 * countInterrupts passes each gap to noteGap, and gapFigures completes the figures after the loop.
 * The gap sums are file-wide and unlocked, so only one count may run at a time.
 */
#include "count_loop.h"

#include <windows.h>

#include "console_stop.h"
#include "output_thread.h"
#include "pioda.h"
#include "recording_csv.h"

namespace {

LARGE_INTEGER origin;
double ticksPerSecond = 1.0;

GapCounts gaps;  // between signalled waits

int64_t nowTicks() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

}  // namespace

void startCheckClock() {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  ticksPerSecond = static_cast<double>(frequency.QuadPart);
  QueryPerformanceCounter(&origin);
}

double checkSeconds() { return (nowTicks() - origin.QuadPart) / ticksPerSecond; }

int outputThreadPriority() { return THREAD_PRIORITY_TIME_CRITICAL; }

void writeChannel(const PlayPlan& plan, uint16_t channel, float value) {
  pioWriteChannel(0, channel, value);
  if (plan.record != nullptr) {
    std::fprintf(plan.record, RecordingCsvLine, checkSeconds(), static_cast<unsigned>(channel),
                 static_cast<double>(value));
  }
}

InterruptFigures countInterrupts(PlatformEvent event, uint32_t seconds, const PlayPlan& plan,
                                 PlayResult* result) {
  InterruptFigures figures{};
  clearGaps(&gaps);
  const int64_t begin = nowTicks();
  // In ticks: 10 s on a 10 MHz counter is 100,000,000.
  const int64_t end = begin + static_cast<int64_t>(seconds * ticksPerSecond);
  int64_t last = 0;
  int64_t longest = 0;
  uint16_t tickCountdown = NominalDivider;
  uint64_t step = 0;
  int64_t now = begin;
  while (!stopAsked() && now < end) {
    // An event already signalled when the wait begins holds an interrupt that came while
    // this program was busy: the waits then do not follow the interrupts.
    WaitResult waited = platformWaitEvent(event, 0);
    const bool pending = waited == WaitSignalled;
    // This second wait has a time limit, so a stop or the end is noticed even when no interrupt
    // comes.
    if (!pending && waited != WaitFailed) waited = platformWaitEvent(event, InterruptWaitMs);
    now = nowTicks();
    if (waited == WaitFailed) {
      figures.failedWaits += 1;
      platformSleep(InterruptWaitMs);  // as the output thread does, instead of spinning
      continue;
    }
    if (waited != WaitSignalled) continue;
    // The first signalled wait has no gap before it: n waits give n - 1 gaps.
    if (figures.signalled > 0) {
      const int64_t gap = now - last;
      if (gap > longest) longest = gap;
      noteGap(&gaps, gap / ticksPerSecond, pending);
    }
    last = now;
    figures.signalled += 1;
    if (pending) figures.pendingWaits += 1;
    if (--tickCountdown != 0) continue;
    tickCountdown = NominalDivider;
    figures.steps += 1;
    if (!plan.play) continue;
    // step advances once for all channels, so they get the same value.
    const float value = signalValue(plan.signal, step++);
    for (uint16_t c = 0; c < MaxChannels && !stopAsked(); ++c) {
      if (!plan.channel[c]) continue;
      writeChannel(plan, c, value);
      result->played[c] = true;
      result->valuesWritten += 1;
    }
  }
  // now is the loop's last clock reading; a stop before the first wait gives 0 s.
  figures.seconds = (now - begin) / ticksPerSecond;
  figures.longestGapSeconds = longest / ticksPerSecond;
  gapFigures(&gaps, &figures);
  return figures;
}
