// The soak's verdicts on what it measured: see soak_checks.h.
#include "soak_checks.h"

#include <cstdio>

namespace {

constexpr double BurstSeconds = SoakBurstMs / 1000.0;
constexpr double GapSeconds = SoakGapMs / 1000.0;

// Passes exactly three doubles, so a pattern may hold only floating-point conversions, three at
// most, and a caller with an integer casts it first. Text past 199 characters is cut.
std::string format(const char* pattern, double a, double b, double c) {
  char text[200];
  std::snprintf(text, sizeof text, pattern, a, b, c);
  return text;
}

}  // namespace

// The order of the tests matters: the rate is judged only once the window is known to be complete,
// inside the burst and kept up with by the timer. The verdict starts as CutShort, which the two
// early returns leave standing.
BurstVerdict judgeBurst(const BurstSamples& burst) {
  BurstVerdict verdict{BurstOutcome::CutShort, 0.0, {}};
  if (burst.firstAt < 0) return verdict;
  const double window = burst.lastAt - burst.firstAt;
  // Differences of 32-bit counters: right across their wrap too.
  const uint32_t signalled = burst.signalledLast - burst.signalledFirst;
  const uint32_t due = burst.dueLast - burst.dueFirst;
  // Set before the later returns, so those verdicts carry the rate too; tallyBurst uses it only
  // for Passed and TooSlow.
  verdict.signalledPerSecond = window > 0 ? signalled / window : 0.0;
  if (!burst.toTheEnd) return verdict;
  // The timer takes the burst up at the request or later, so it lasts at least until
  // askedAt + BurstSeconds; a window past that would count interrupts at the nominal rate.
  if (burst.firstAt < burst.askedAt || burst.lastAt > burst.askedAt + BurstSeconds ||
      window < BurstSeconds / 2) {
    // For a burst asked for at 10.0 s, a window from 10.1 to 10.9 is accepted; one ending at
    // 11.02, or lasting only 0.4 s, lands here.
    verdict.outcome = BurstOutcome::SampledLate;
    return verdict;
  }
  // At three times the nominal rate, 0.8 s has 9600 interrupts due: 7200 signalled is enough, 7199
  // is not. The double factors keep the products from wrapping in 32 bits.
  if (4.0 * signalled < 3.0 * due) {
    verdict.outcome = BurstOutcome::TimerBehind;
    return verdict;
  }
  // A multiple of 3 asks for 12000 a second and passes from 6000. A timer that ignored the request
  // and stayed at 4000 keeps up with what is due, so it gets past the test above and fails here.
  const double asked = burst.multiple * SoakNominalInterruptsPerSecond;
  if (verdict.signalledPerSecond >= asked / 2) {
    verdict.outcome = BurstOutcome::Passed;
  } else {
    verdict.outcome = BurstOutcome::TooSlow;
    // The window is at least half a burst long by now, so this division is never by zero.
    verdict.problem = format("a burst signalled %.0f interrupts a second, under half the %.0f asked for (%.0f due)",
                             verdict.signalledPerSecond, asked, due / window);
  }
  return verdict;
}

// Only the end of the window is checked against the gap; that it starts after the timer has taken
// the gap up rests on the caller's sampling.
GapVerdict judgeGap(const GapSamples& gap) {
  GapVerdict verdict{GapOutcome::CutShort, 0, {}};
  if (gap.firstAt < 0) return verdict;
  if (gap.lastAt > gap.askedAt + GapSeconds) {
    verdict.outcome = GapOutcome::SampledLate;
    return verdict;
  }
  // Subtracted in 32 bits before widening: a counter going from 4294967295 to 2 gives 3, not a
  // negative number.
  verdict.interrupts = static_cast<uint32_t>(gap.signalledLast - gap.signalledFirst);
  if (verdict.interrupts != 0) {
    verdict.outcome = GapOutcome::Interrupted;
    verdict.problem = format("%.0f interrupts signalled inside a gap, from %.2f to %.2f s after it was asked for",
                             static_cast<double>(verdict.interrupts), gap.firstAt - gap.askedAt,
                             gap.lastAt - gap.askedAt);
  } else {
    // Silence in a shortened window proves nothing about the rest of it, whereas a single
    // interrupt above is a problem however short the window.
    verdict.outcome = gap.toTheEnd ? GapOutcome::Passed : GapOutcome::CutShort;
  }
  return verdict;
}

void tallyBurst(FaultTally* tally, const BurstVerdict& verdict) {
  switch (verdict.outcome) {
    case BurstOutcome::Passed:
    case BurstOutcome::TooSlow: {
      const double rate = verdict.signalledPerSecond;
      // The first measured burst sets both extremes; compared with a zeroed tally, the lowest rate
      // would stay 0. The count must therefore rise after both tests.
      if (tally->burstsMeasured == 0 || rate < tally->burstLowestRate) tally->burstLowestRate = rate;
      if (tally->burstsMeasured == 0 || rate > tally->burstHighestRate) tally->burstHighestRate = rate;
      tally->burstsMeasured += 1;
      if (verdict.outcome == BurstOutcome::TooSlow) tally->burstsTooSlow += 1;
      break;
    }
    case BurstOutcome::CutShort: tally->burstsCutShort += 1; break;
    case BurstOutcome::TimerBehind: tally->burstsTimerBehind += 1; break;
    case BurstOutcome::SampledLate: tally->burstsSampledLate += 1; break;
  }
}

void tallyGap(FaultTally* tally, const GapVerdict& verdict) {
  // Adds nothing for unmeasured gaps: judgeGap leaves the count at 0 when it returns early.
  tally->interruptsInGaps += verdict.interrupts;
  switch (verdict.outcome) {
    case GapOutcome::Passed: tally->gapsMeasured += 1; break;
    case GapOutcome::Interrupted: tally->gapsInterrupted += 1; break;
    case GapOutcome::CutShort: tally->gapsCutShort += 1; break;
    case GapOutcome::SampledLate: tally->gapsSampledLate += 1; break;
  }
}

std::string checkFaultsMeasured(const FaultTally& t, double seconds) {
  if (seconds < 60) return {};
  std::string problems;
  char text[300];
  if (t.burstsMeasured == 0) {
    std::snprintf(text, sizeof text,
                  "no burst measured in %.0f s: %lld asked for, %lld cut short, %lld with the timer"
                  " far behind, %lld sampled late; ",
                  seconds, static_cast<long long>(t.bursts), static_cast<long long>(t.burstsCutShort),
                  static_cast<long long>(t.burstsTimerBehind), static_cast<long long>(t.burstsSampledLate));
    problems += text;
  }
  // gapsMeasured leaves out the interrupted gaps, so they are added here; burstsMeasured already
  // includes the slow bursts.
  if (t.gapsMeasured + t.gapsInterrupted == 0) {
    std::snprintf(text, sizeof text,
                  "no gap measured in %.0f s: %lld asked for, %lld cut short, %lld sampled late; ", seconds,
                  static_cast<long long>(t.gaps), static_cast<long long>(t.gapsCutShort),
                  static_cast<long long>(t.gapsSampledLate));
    problems += text;
  }
  return problems;
}

RunCheck checkRecording(int32_t channelsInUse, const std::vector<float> queued[MaxChannels],
                        const std::vector<float> recorded[MaxChannels],
                        const int64_t* freedUnwritten) {
  RunCheck check{0, 0, 0, 0, {}};
  char text[200];
  for (int32_t c = 0; c < MaxChannels; ++c) {
    const std::vector<float>& values = recorded[c];
    // Counted before the channel is known to be in use, so the total covers all channels.
    check.queued += static_cast<int64_t>(queued[c].size());
    const int64_t freedHere = freedUnwritten != nullptr ? freedUnwritten[c] : 0;
    if (c >= channelsInUse) {
      if (!values.empty() || freedHere != 0) {
        std::snprintf(text, sizeof text, "channel %d not in use: %zu values written, %lld freed at the stop; ",
                      c, values.size(), static_cast<long long>(freedHere));
        check.problems += text;
      }
      continue;
    }
    // The stop writes 0.0 once to every channel in use, after its last value; the soak never
    // queues a value that converts to 0.
    size_t played = values.size();
    if (played == 0 || values[played - 1] != 0.0f) {
      // A missing zero is reported in the text alone. The last value then stays in `played` and is
      // compared like any other.
      std::snprintf(text, sizeof text, "channel %d: no 0.0 at the stop; ", c);
      check.problems += text;
    } else {
      played -= 1;
    }
    // Matching ends at the first difference. With 1 2 3 4 5 queued and 1 2 4 5 0.0 recorded,
    // `played` is 4 and `inOrder` 2, leaving 2 out of order and 3 never written; if 1 was freed,
    // `lost` grows by 2 + 2 = 4.
    size_t inOrder = 0;
    while (inOrder < played && inOrder < queued[c].size() && values[inOrder] == queued[c][inOrder]) {
      ++inOrder;
    }
    check.written += static_cast<int64_t>(played);
    const int64_t neverWritten = static_cast<int64_t>(queued[c].size() - inOrder);
    const int64_t outOfOrder = static_cast<int64_t>(played - inOrder);
    // Without the library's records this makes `unaccounted` 0 below.
    const int64_t freed = freedUnwritten != nullptr ? freedUnwritten[c] : neverWritten;
    check.freedAtStop += freed;
    // Taken as a distance, per channel, so freeing too many counts as well and one channel's
    // surplus cannot hide another's shortage.
    const int64_t unaccounted = neverWritten > freed ? neverWritten - freed : freed - neverWritten;
    check.lost += outOfOrder + unaccounted;
    if (outOfOrder != 0 || unaccounted != 0) {
      std::snprintf(text, sizeof text,
                    "channel %d: %zu queued, %zu written (%zu in order), %lld freed unwritten at "
                    "the stop; ",
                    c, queued[c].size(), played, inOrder, static_cast<long long>(freed));
      check.problems += text;
    }
  }
  return check;
}

std::string checkNothingRecorded(const std::vector<float> recorded[MaxChannels]) {
  for (int32_t c = 0; c < MaxChannels; ++c) {
    // Even a lone 0.0 counts here, unlike in checkRecording.
    if (!recorded[c].empty()) return "values written after a failed start; ";
  }
  return {};
}

std::string checkResources(const HeapTally* tracked, int64_t blocksLeftForNextStart, ProcessCounts now,
                           ProcessCounts atStart) {
  std::string problems;
  const std::string left = std::to_string(blocksLeftForNextStart);
  if (tracked != nullptr) {
    const HeapTally& heap = *tracked;
    // Both tallies must equal the same number, so a leftover block that is not a queued one shows
    // even when the total is right.
    if (heap.liveBlocks != blocksLeftForNextStart || heap.liveQueuedBlocks != blocksLeftForNextStart) {
      problems += std::to_string(heap.liveBlocks) + " heap blocks of the library outstanding after cleanup (" +
                  std::to_string(heap.liveQueuedBlocks) + " of queued blocks), " + left +
                  " expected (queued on channels not in use); ";
    }
    if (heap.freedBeforeTheirEnd != 0 || heap.untrackedFrees != 0) {
      problems += std::to_string(heap.freedBeforeTheirEnd) + " blocks freed before their end, " +
                  std::to_string(heap.untrackedFrees) + " frees of blocks never allocated; ";
    }
  }
  if (now.threads != atStart.threads) {
    problems += "threads " + std::to_string(now.threads) + ", at the start " + std::to_string(atStart.threads) + "; ";
  }
  // A negative count means unknown and is skipped. Threads and helpers need no such test as long
  // as both samples hold the same -1.
  if (atStart.handles >= 0 && now.handles != atStart.handles) {
    problems += "handles " + std::to_string(now.handles) + ", at the start " + std::to_string(atStart.handles) + "; ";
  }
  if (now.libraryHandles >= 0 && now.libraryHandles != atStart.libraryHandles) {
    problems += std::to_string(now.libraryHandles) + " handles of the library open, at the start " +
                std::to_string(atStart.libraryHandles) + "; ";
  }
  if (now.helpers != atStart.helpers) {
    problems += "helper processes " + std::to_string(now.helpers) + ", at the start " +
                std::to_string(atStart.helpers) + "; ";
  }
  return problems;
}
