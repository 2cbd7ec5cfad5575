// Records of one pass over a recording of the simulated board (QOR_SIM_CSV lines
// time_s,channel,value) or of the library itself (QOR_OMEGAPIO_RECORD, the same lines and
// '#' lines of its own): what the summary and the picture are made from.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "recorded_events.h"

constexpr int RecordingChannels = 8;
constexpr int64_t MicrosPerSecond = 1000000;
constexpr int64_t NominalStepMicros = 5000;  // 200 steps per second
// A silence longer than 1.5 nominal step periods is a hold, not a late step.
constexpr int64_t HoldAfterMicros = NominalStepMicros * 3 / 2;
// The latest time a recording (or a window) may name: 10^9 s. Up to there a time in seconds
// read as a double still gives the exact microsecond, and a time in microseconds times the
// pixel columns stays within int64_t.
constexpr int64_t LatestSeconds = 1000000000;
constexpr int64_t LatestMicros = LatestSeconds * MicrosPerSecond;

// One pixel column of a trace: what a scope draws there.
struct Column {
  uint32_t count;
  bool posInf, negInf, nan;
  double minFinite, maxFinite;  // valid when some finite value fell here
  bool anyFinite;
  double last;  // may be inf or nan
};

// The worst moments of a recording, to jump to: the few largest (or smallest) of a measure, each
// at its start; of equal ones the earliest.
constexpr int WorstKept = 5;
struct Moment {
  int64_t micros;
  int64_t measure;
};
struct Worst {
  int count;
  Moment moment[WorstKept];
};

// Keeps `m` among the largest (`largest`) or smallest measures.
inline void keepWorst(Worst* worst, Moment m, bool largest) {
  const auto worse = [largest](int64_t a, int64_t b) { return largest ? a > b : a < b; };
  int at = worst->count;
  while (at > 0 && worse(m.measure, worst->moment[at - 1].measure)) --at;
  if (at == WorstKept) return;
  const int last = worst->count < WorstKept ? worst->count : WorstKept - 1;
  for (int i = last; i > at; --i) worst->moment[i] = worst->moment[i - 1];
  worst->moment[at] = m;
  if (worst->count < WorstKept) ++worst->count;
}

// Keeps the moments `later` kept, all later than those `worst` was given, as keepWorst given
// all of them in time order would: where a moment goes depends on its measure alone, and
// `later` holds equal ones in time order.
inline void mergeWorst(Worst* worst, const Worst& later, bool largest) {
  for (int i = 0; i < later.count; ++i) keepWorst(worst, later.moment[i], largest);
}

struct ChannelScan {
  uint64_t values, posInf, negInf, nan;
  bool anyFinite;
  double minFinite, maxFinite;
  int64_t firstMicros, lastMicros;
  // Intervals between consecutive values of this channel up to HoldAfterMicros, by whole
  // microsecond (the recording's resolution); longer ones are spans without a step.
  std::vector<uint64_t> intervalCounts;  // 64 bits: years of steps at one microsecond
  uint64_t intervals;
  int64_t longestGapMicros;
  Worst largestGaps;  // spans without a step (over HoldAfterMicros), from the value before
  // Values per whole 1 s window, windows counted from this channel's first value: the window
  // being filled (its index is the count of whole windows so far) and what the closed ones
  // gave, also per pixel column of their start. Nothing here grows with the recording's span.
  int64_t window;
  uint32_t windowValues;
  uint32_t lowestPerSecond, highestPerSecond, lastPerSecond;  // valid when window > 0
  Worst lowestWindows;  // values in a closed window; a span of empty ones is one moment
  std::vector<Column> perSecondColumns;
  bool anyClosed;  // some window closed
  // In a piece of a pass in parallel (scan_pieces.h), of a channel that played before it: its
  // first value here, and the window that value fell in, closed by the join (it may have begun
  // before the piece) with the piece's `headValues` in it, once `headOpen` is false.
  bool continued;
  int64_t pieceFirstMicros;
  int64_t headWindow;
  bool headOpen;
  uint32_t headValues;
  // The pixel column the last value fell in and the times it spans: the next values mostly fall
  // there too, and finding a column takes a division.
  int column;
  int64_t columnFromMicros, columnToMicros;
  bool heldBefore;  // a value written before the window opened is still on the output
  double before;
  std::vector<Column> columns;
};

// What the viewer marks on the time axis, by kind: a span of time ("hold") or an instant. A
// kind is known by its name alone, so a new one reaches the page unchanged.
struct Span {
  const char* kind;
  int64_t fromMicros, toMicros;
};
struct Mark {
  const char* kind;
  int64_t micros;
  std::string text;
};
// A line of the library's own that a piece of a pass in parallel found, for the join to take.
struct DeferredLine {
  const char* line;
  const char* timeEnd;
  const char* lineEnd;
  uint64_t lineNo;
  int64_t micros;
  int kind;
};

// Spans and marks kept of one pass; beyond them only counted (the counts and per-column flags
// stay complete).
constexpr size_t KeptSpans = 100000;

struct Scan {
  ChannelScan channel[RecordingChannels];
  uint64_t values;           // in the window, on the chosen channels
  int64_t firstMicros, lastMicros;
  // Silences over HoldAfterMicros between consecutive values of the chosen channels.
  uint64_t holds;
  int64_t heldMicros;
  Worst longestHolds;
  std::vector<uint8_t> heldColumns;
  std::vector<Span> spans;
  std::vector<Mark> marks;
  uint64_t spansLeftOut, marksLeftOut;
  // The time axis of the picture, split into `columns` equal columns.
  int64_t axisFromMicros, axisToMicros;
  int columns;
  // The pass so far: parts read (scanPart), the time of the last line, whether it reached the
  // window's end, whether any part held a line after its header.
  int parts;
  int64_t previousMicros;
  bool stoppedAtWindowEnd, anyLines;
  // A last line without its end of line: the writer was stopped while writing it (in the part
  // counted from 0).
  bool truncatedLast;
  int truncatedPart;
  uint64_t truncatedLine;
  std::string truncatedText;
  // The library's own lines, in a recording of the library itself.
  RecordedEvents events;
  // A piece of a pass in parallel gathers those lines here instead.
  std::vector<DeferredLine>* deferred;
};

inline void addSpan(Scan* scan, const char* kind, int64_t fromMicros, int64_t toMicros) {
  if (scan->spans.size() < KeptSpans) {
    scan->spans.push_back(Span{kind, fromMicros, toMicros});
  } else {
    ++scan->spansLeftOut;
  }
}

inline void addMark(Scan* scan, const char* kind, int64_t micros, std::string text) {
  if (scan->marks.size() < KeptSpans) {
    scan->marks.push_back(Mark{kind, micros, std::move(text)});
  } else {
    ++scan->marksLeftOut;
  }
}
