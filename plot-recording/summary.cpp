/*
 * Turns a finished scan into figures and then into text. summarize picks the step channel and
 * derives its rates and percentiles; formatSummary prints them along with what it reads straight
 * from the same scan: values per channel, worst moments and the library's recorded events. The
 * Summary must therefore come from the scan it is printed with. recordedVerdicts and timeOfDay
 * need only the recorded events, so they also work without a Summary. The helpers append to the
 * caller's string and keep no state between calls.
 */
#include "summary.h"

#include <cmath>
#include <cstdio>

#include "../omegapio/common/timer_rate_tolerance.h"
#include "../omegapio/engine/board_timer.h"
#include "../omegapio/engine/recording_files.h"
#include "append_text.h"

namespace {

// uint64_t is a different type from one platform to another, and a variadic call does not convert
// it, so the cast makes the argument match %llu everywhere.
unsigned long long ull(uint64_t n) { return static_cast<unsigned long long>(n); }

// The value of nearest rank ceil(p * n) among the counted intervals, in milliseconds.
double percentileMs(const ChannelScan& ch, double p) {
  // The small subtraction keeps a product that rounding left just above a whole number from being
  // lifted to the next rank. For p = 0.99, 200 intervals give rank 198, and 250 give 247.5 and so
  // rank 248.
  uint64_t rank = static_cast<uint64_t>(std::ceil(p * static_cast<double>(ch.intervals) - 1e-9));
  // Rank 0 would be met by the first bucket even when it is empty.
  if (rank < 1) rank = 1;
  uint64_t seen = 0;
  // The index of a bucket is the interval in microseconds, so the running sum reaches the rank at
  // the value sought. With 3 intervals of 250 us and 1 of 260 us, the median has rank 2 and gives
  // 0.250 ms, the maximum rank 4 and 0.260 ms.
  for (size_t micros = 0; micros < ch.intervalCounts.size(); ++micros) {
    seen += ch.intervalCounts[micros];
    if (seen >= rank) return static_cast<double>(micros) / 1000.0;
  }
  // Reached when the buckets hold fewer intervals than the rank, as with none at all; summarize
  // does not ask in that case.
  return 0.0;
}

// What the library's own lines tell (a recording of the library itself).
void appendRecordedEvents(std::string* out, const RecordedEvents& e) {
  if (e.started) {
    appendf(out, "recorded by the library: %d channels in use, started ", e.channelsInUse);
    out->append(e.startDate + ", ");  // up to ShownChars: past what appendf holds
  } else {
    out->append("recorded by the library: no start line, ");
  }
  // An end line outranks a recorded cut, and the last text covers a recording that has neither.
  out->append(e.ended ? "closed by native_cleanup\n"
               : e.cut ? "no end line (the library could not write the file to its end)\n"
                       : "no end line (the process ended without native_cleanup, or the file "
                         "was cut)\n");
  appendf(out, "recorded holds: %llu, %.6f s in all, longest %.3f ms", ull(e.holds),
          e.heldMicros / 1e6, e.longestHoldMicros / 1e3);
  if (e.holds != 0) {
    appendf(out, " (begun by the start: %llu; by an empty queue:", ull(e.holdsAtStart));
    // Tells whether a channel has been printed: it places the commas and picks the ending. Three
    // holds on channel 0 and one on channel 2 read " channel 0: 3, channel 2: 1)"; no such hold
    // reads " none)".
    bool any = false;
    for (int c = 0; c < 8; ++c) {
      if (e.holdsByChannel[c] == 0) continue;
      appendf(out, "%s channel %d: %llu", any ? "," : "", c, ull(e.holdsByChannel[c]));
      any = true;
    }
    out->append(any ? ")" : " none)");
  }
  out->append("\n");
  appendf(out, "recorded catch-up: %llu spans, %.6f s in all\n", ull(e.catchUps),
          e.catchUpMicros / 1e6);
  appendf(out, "clock checks: %llu (divider set 19: %llu, 20: %llu, 21: %llu; none, catch-up "
               "off: %llu)\n",
          ull(e.clockChecks), ull(e.checksByDivider[0]), ull(e.checksByDivider[1]),
          ull(e.checksByDivider[2]), ull(e.checksNoDivider));
  appendf(out, "waits that merged interrupts: %llu, %llu interrupts merged in all, at most %d in "
               "one wait\n",
          ull(e.mergedWaits), ull(e.mergedInterrupts), e.mostMerged);
  appendf(out, "records lost (the library's ring was full): %llu", ull(e.lostRecords));
  if (e.ended) appendf(out, " (end line: %llu in all)", ull(e.endLost));
  out->append("\n");
  if (e.timerFigures != 0) {
    // All interrupts over all seconds, not a mean of the single figures. recordedVerdicts judges
    // the same quotient, so this line and the verdict agree.
    const double rate = e.timerInterrupts / e.timerSeconds;
    // In pieces: appendf keeps at most 255 characters.
    appendf(out, "timer rate (from the waits' spacing): %.3f interrupts a second over %.3f s "
                 "(%+.3f %% off %.0f), ",
            rate, e.timerSeconds, (rate / TimerInterruptsPerSecond - 1) * 100,
            TimerInterruptsPerSecond);
    appendf(out, "%llu figures from %.3f to %.3f, %llu off by more than %.1f %%\n",
            ull(e.timerFigures), e.lowestRate, e.highestRate, ull(e.timerFiguresOff),
            TimerRateTolerance * 100);
  }
  for (const std::string& verdict : recordedVerdicts(e)) out->append(verdict + "\n");
}

// " at T s (its time of day)" of a moment.
void appendAt(std::string* out, const RecordedEvents& events, int64_t micros) {
  appendf(out, " at %.6f s", static_cast<double>(micros) / MicrosPerSecond);
  // Empty for a recording without a date, and the parentheses are then left out too.
  const std::string day = timeOfDay(events, micros);
  if (!day.empty()) out->append(" (" + day + ")");
}

// One line of the worst moments: `name: measure at T s (time of day), ...`, or none.
void appendWorst(std::string* out, const char* name, const Worst& worst, const RecordedEvents& e,
                 bool inMs) {
  out->append(name);
  out->append(":");
  // Moments come out in the order they are stored. With inMs the measure is microseconds, so 12500
  // prints as 12.500 ms; otherwise it is a plain count. The comma goes before each entry but the
  // first, since appendAt ends the entry.
  for (int i = 0; i < worst.count; ++i) {
    const Moment& m = worst.moment[i];
    if (inMs) {
      appendf(out, "%s %.3f ms", i == 0 ? "" : ",", m.measure / 1e3);
    } else {
      appendf(out, "%s %lld", i == 0 ? "" : ",", static_cast<long long>(m.measure));
    }
    appendAt(out, e, m.micros);
  }
  out->append(worst.count == 0 ? " none\n" : "\n");
}

}  // namespace

// Gives at most two lines: one on the timer, then one on a cut recording. A silent timer rules out
// the rate verdict, as the branches exclude each other.
std::vector<std::string> recordedVerdicts(const RecordedEvents& e) {
  std::vector<std::string> verdicts;
  std::string line;
  if (e.noInterrupts) {
    // In pieces: appendf keeps at most 255 characters.
    appendf(&line, "timer: no interrupts came (none in the first second after the start, %lld "
                   "blocks queued then): ",
            static_cast<long long>(e.blocksQueuedThen));
    line += "the board's timer or its interrupt does not work, and the output is held for want "
            "of them, not for want of blocks";
    verdicts.push_back(line);
  } else if (e.timerFigures != 0) {
    const double rate = e.timerInterrupts / e.timerSeconds;
    // Signed fraction: a rate at 0.98 of the nominal one gives -0.02, printed as 2.00 % slow. A
    // deviation of exactly the tolerance gives no verdict.
    const double off = rate / TimerInterruptsPerSecond - 1;
    if (off > TimerRateTolerance || off < -TimerRateTolerance) {
      // The nominal step rate scaled by how far the timer is off: a timer 2 % slow gives 2 % fewer
      // steps a second.
      const double steps = rate * (static_cast<double>(MicrosPerSecond) / NominalStepMicros) /
                           TimerInterruptsPerSecond;
      appendf(&line, "timer: the board's timer runs %.2f %% %s: %.3f interrupts a second, not "
                     "%.0f (tolerance %.1f %%), so the library plays at %.2f steps a second; ",
              (off < 0 ? -off : off) * 100, off < 0 ? "slow" : "fast", rate,
              TimerInterruptsPerSecond, TimerRateTolerance * 100, steps);
      appendf(&line, "the step rate, the silences over %.1f ms and the merged waits here are the "
                     "timer's, ",
              HoldAfterMicros / 1000.0);
      line += "the recorded holds begun by an empty queue the application's";
      verdicts.push_back(line);
    }
  }
  if (e.cut) {
    // The string may still hold the timer verdict, which would otherwise be repeated at the head
    // of this one.
    line.clear();
    appendf(&line, "recording cut at %.6f s: the library could not write the file any more (",
            e.cutMicros / 1e6);
    line += e.cutCause + "); the stream played on";
    verdicts.push_back(line);
  }
  return verdicts;
}

std::string timeOfDay(const RecordedEvents& events, int64_t micros) {
  if (!events.dated) return std::string();
  char text[40];
  // Whole seconds only; the fraction is put back below.
  formatUtc(events.startCalendarSeconds + micros / MicrosPerSecond, text, sizeof text);
  std::string day(text);
  // Text without the closing Z has no known place for the milliseconds and is returned as it is.
  if (day.empty() || day.back() != 'Z') return day;
  day.pop_back();
  // Milliseconds are cut off, not rounded: 2345678 us after a start at 09:30:00 gives
  // 09:30:02.345Z.
  appendf(&day, ".%03dZ", static_cast<int>(micros % MicrosPerSecond / 1000));
  return day;
}

Summary summarize(const Scan& scan) {
  Summary s{};
  s.seconds = static_cast<double>(scan.lastMicros - scan.firstMicros) / MicrosPerSecond;
  s.holds = scan.holds;
  s.heldSeconds = static_cast<double>(scan.heldMicros) / MicrosPerSecond;
  // -1 stands for no channel played; formatSummary tests for it before it indexes the channels.
  s.stepChannel = -1;
  for (int c = 0; c < RecordingChannels && s.stepChannel < 0; ++c) {
    if (scan.channel[c].values != 0) s.stepChannel = c;
  }
  // The remaining figures stay zero from the initialisation, while duration and holds are already
  // set.
  if (s.stepChannel < 0) return s;

  const ChannelScan& ch = scan.channel[s.stepChannel];
  s.steps = ch.values;
  const int64_t span = ch.lastMicros - ch.firstMicros;
  // n values enclose n - 1 intervals: 101 values over 200000 us make 500 steps a second. A single
  // value has no span, and the mean stays 0.
  if (span > 0) s.meanStepsPerSecond = static_cast<double>(ch.values - 1) * MicrosPerSecond / span;
  s.longestGapMs = static_cast<double>(ch.longestGapMicros) / 1000.0;

  s.hasWindows = ch.window > 0;
  s.lowestPerSecond = ch.lowestPerSecond;
  s.highestPerSecond = ch.highestPerSecond;

  s.intervals = ch.intervals;
  if (ch.intervals != 0) {
    s.medianMs = percentileMs(ch, 0.5);
    s.p99Ms = percentileMs(ch, 0.99);
    s.p999Ms = percentileMs(ch, 0.999);
    // The last rank, so the longest interval counted in the buckets. Holds are not among them,
    // which is why longestGapMs can be larger.
    s.maxMs = percentileMs(ch, 1.0);
  }
  return s;
}

std::string formatSummary(const Scan& scan, const Summary& s) {
  std::string out;
  appendf(&out, "duration: %.6f s (%.6f to %.6f s)\n", s.seconds,
          static_cast<double>(scan.firstMicros) / MicrosPerSecond,
          static_cast<double>(scan.lastMicros) / MicrosPerSecond);
  if (scan.events.dated) {
    out += "time of day (UTC): " + timeOfDay(scan.events, scan.firstMicros) + " to " +
           timeOfDay(scan.events, scan.lastMicros) + "\n";
  }
  out += "values per channel:";
  std::string nonFinite;
  for (int c = 0; c < RecordingChannels; ++c) {
    const ChannelScan& ch = scan.channel[c];
    if (ch.values == 0) continue;
    appendf(&out, " %d: %llu,", c, static_cast<unsigned long long>(ch.values));
    if (ch.posInf + ch.negInf + ch.nan != 0) {
      appendf(&nonFinite, " channel %d: %llu inf, %llu -inf, %llu nan;", c,
              static_cast<unsigned long long>(ch.posInf),
              static_cast<unsigned long long>(ch.negInf), static_cast<unsigned long long>(ch.nan));
    }
  }
  // The comma after the last channel becomes the end of the line; the semicolon of the non-finite
  // list is replaced in the same way below.
  out.back() = '\n';
  if (!nonFinite.empty()) {
    nonFinite.back() = '\n';
    out += "values not finite (inf drawn on the top edge, -inf below the values, nan at the "
           "bottom):" + nonFinite;
  }
  appendf(&out, "output steps: %llu (channel %d)\n", static_cast<unsigned long long>(s.steps),
          s.stepChannel);
  appendf(&out, "mean steps per second: %.2f\n", s.meanStepsPerSecond);
  if (s.hasWindows) {
    appendf(&out, "steps per second over 1 s windows: lowest %u, highest %u\n", s.lowestPerSecond,
            s.highestPerSecond);
  } else {
    out += "steps per second over 1 s windows: none (steps span less than 1 s)\n";
  }
  appendf(&out, "holds (no value for over %.1f ms): %llu, %.6f s in all\n",
          HoldAfterMicros / 1000.0, static_cast<unsigned long long>(s.holds), s.heldSeconds);
  appendf(&out, "longest span without a step: %.3f ms\n", s.longestGapMs);
  if (s.intervals != 0) {
    appendf(&out,
            "step interval (ms): median %.3f, 99th percentile %.3f, 99.9th percentile %.3f, "
            "maximum %.3f (%llu intervals, holds apart)\n",
            s.medianMs, s.p99Ms, s.p999Ms, s.maxMs, static_cast<unsigned long long>(s.intervals));
  } else {
    out += "step interval (ms): none (fewer than two steps outside holds)\n";
  }
  // The worst moments, to look at first.
  appendWorst(&out, "longest holds", scan.longestHolds, scan.events, true);
  // Holds belong to the whole scan and are printed regardless, but these two lists belong to the
  // step channel, and an index of -1 would read outside the array.
  if (s.stepChannel >= 0) {
    const ChannelScan& ch = scan.channel[s.stepChannel];
    appendWorst(&out, "largest gaps between steps", ch.largestGaps, scan.events, true);
    appendWorst(&out, "lowest steps in a 1 s window", ch.lowestWindows, scan.events, false);
  }
  if (scan.events.any) appendRecordedEvents(&out, scan.events);
  return out;
}
