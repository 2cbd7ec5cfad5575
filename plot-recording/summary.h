// The summary in text of a scanned recording: duration, values, steps, holds and the
// regularity of the steps.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "recording.h"

struct Summary {
  double seconds;  // first to last value
  // Steps are the values of the lowest channel that played.
  int stepChannel;
  uint64_t steps;
  double meanStepsPerSecond;  // over the span from the first step to the last
  // Steps in each whole 1 s window from the first step; none when shorter than 1 s.
  bool hasWindows;
  uint32_t lowestPerSecond, highestPerSecond;
  uint64_t holds;
  double heldSeconds;
  double longestGapMs;  // the longest time between two steps, holds included
  // Step intervals up to 1.5 nominal periods (longer ones are holds), nearest rank.
  uint64_t intervals;
  double medianMs, p99Ms, p999Ms, maxMs;
};

Summary summarize(const Scan& scan);
// What the library's own lines say went wrong beyond the application: a timer off its rate or
// silent, a recording cut short. One line each, as the summary prints them; none for a sound run.
std::vector<std::string> recordedVerdicts(const RecordedEvents& events);
// The UTC time of day of a time of the recording, as 2027-01-01T09:30:00.005Z; empty when the
// recording says no date (no #start line with one).
std::string timeOfDay(const RecordedEvents& events, int64_t micros);
std::string formatSummary(const Scan& scan, const Summary& summary);
