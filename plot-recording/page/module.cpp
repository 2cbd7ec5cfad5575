// The reader of plot-recording as the viewer page's WebAssembly module (emcc, one file with the
// page): the page copies a recording (each part of a run, in turn) into the module's memory in
// pieces, or hands a larger one over in slices that are not kept (stream.h), then asks for the
// view of a time window and gets, as one JSON text, everything it shows: the summary, each
// channel's pixel columns on its own range, the step rate (or, under 1 s, the mean), the step
// intervals, the worst moments, the spans and marks by kind, and the messages plot-recording
// prints. The page computes none of it.
// Runs on the page's one thread.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../append_text.h"
#include "../column.h"
#include "../mapped_file.h"
#include "../panel.h"
#include "../scan.h"
#include "../summary.h"
#include "stream.h"

namespace {

// The recording's parts, as the page copied them in. Never destroyed, so that the buffers stay
// reachable until the module ends (a native build's exit frees nothing the page still holds).
std::vector<MappedFile>& parts = *new std::vector<MappedFile>;
// A recording read in slices: the whole pass, a window's, the one that takes slices now, the
// sizes of the parts, and the room a slice is copied into.
Stream whole, window;
Stream* current = &whole;
std::vector<uint64_t> partSizes;
char* room = nullptr;
size_t roomSize = 0;
std::string answer;

void appendNumber(std::string* out, double value) {
  if (std::isfinite(value)) {
    appendf(out, "%.17g", value);
  } else {
    out->append("null");
  }
}

void appendString(std::string* out, const std::string& text) {
  out->push_back('"');
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      appendf(out, "\\u%04x", c);
    } else {
      out->push_back(static_cast<char>(c));
    }
  }
  out->push_back('"');
}

// Pixel columns as the picture draws them: null where no value fell, else [lowest, highest,
// last, kinds] with what is not finite in its place on the panel (strokeOf); kinds: 1 an inf
// fell here, 2 a -inf, 4 a nan.
void appendColumns(std::string* out, const std::vector<Column>& columns, Range range) {
  out->push_back('[');
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i != 0) out->push_back(',');
    const Column& col = columns[i];
    if (col.count == 0) {
      out->append("null");
      continue;
    }
    const Stroke stroke = strokeOf(col, range);
    out->push_back('[');
    appendNumber(out, stroke.lo);
    out->push_back(',');
    appendNumber(out, stroke.hi);
    out->push_back(',');
    appendNumber(out, stroke.last);
    appendf(out, ",%d]", (col.posInf ? 1 : 0) | (col.negInf ? 2 : 0) | (col.nan ? 4 : 0));
  }
  out->push_back(']');
}

void appendChannel(std::string* out, const Scan& scan, int c) {
  const ChannelScan& ch = scan.channel[c];
  const Range range = panelRange(ch);
  appendf(out, "{\"channel\":%d,\"values\":%llu,\"range\":[", c,
          static_cast<unsigned long long>(ch.values));
  appendNumber(out, range.lo);
  out->push_back(',');
  appendNumber(out, range.hi);
  out->append("],\"lowest\":");
  appendNumber(out, ch.anyFinite ? ch.minFinite : NAN);
  out->append(",\"highest\":");
  appendNumber(out, ch.anyFinite ? ch.maxFinite : NAN);
  // Where each kind that is not finite is drawn, and how many of each fell in the window.
  out->append(",\"notFinite\":{\"inf\":[");
  appendNumber(out, range.hi);
  appendf(out, ",%llu],\"-inf\":[", static_cast<unsigned long long>(ch.posInf));
  appendNumber(out, range.negInf);
  appendf(out, ",%llu],\"nan\":[", static_cast<unsigned long long>(ch.negInf));
  appendNumber(out, range.lo);
  appendf(out, ",%llu]}", static_cast<unsigned long long>(ch.nan));
  out->append(",\"before\":");
  appendNumber(out, ch.heldBefore ? onPanel(ch.before, range) : NAN);
  out->append(",\"columns\":");
  appendColumns(out, ch.columns, range);
  out->push_back('}');
}

void appendRate(std::string* out, const Scan& scan, const Summary& summary) {
  const ChannelScan& ch = scan.channel[summary.stepChannel];
  const Range range = rateRange(summary);
  appendf(out, "{\"channel\":%d,\"range\":[%.17g,%.17g],\"columns\":", summary.stepChannel,
          range.lo, range.hi);
  if (ch.window > 0) {
    appendColumns(out, ch.perSecondColumns, Range{0, 0, 0});
    // The last whole window holds to its end.
    appendf(out, ",\"heldTo\":%lld,\"held\":%u",
            static_cast<long long>(ch.firstMicros + ch.window * MicrosPerSecond), ch.lastPerSecond);
  } else {
    // Less than a whole 1 s window: the mean rate from the first step to the last instead.
    out->append("[]");
    if (summary.steps >= 2) {
      appendf(out, ",\"mean\":{\"from\":%lld,\"to\":%lld,\"rate\":%.17g}",
              static_cast<long long>(ch.firstMicros), static_cast<long long>(ch.lastMicros),
              summary.meanStepsPerSecond);
    }
  }
  out->push_back('}');
}

// Step intervals of the step channel by whole microsecond: [micros, count] where count > 0.
void appendIntervals(std::string* out, const Scan& scan, const Summary& summary) {
  const ChannelScan& ch = scan.channel[summary.stepChannel];
  appendf(out, "{\"holdAfter\":%lld,\"counts\":[", static_cast<long long>(HoldAfterMicros));
  bool first = true;
  for (size_t micros = 0; micros < ch.intervalCounts.size(); ++micros) {
    if (ch.intervalCounts[micros] == 0) continue;
    appendf(out, "%s[%zu,%llu]", first ? "" : ",", micros,
            static_cast<unsigned long long>(ch.intervalCounts[micros]));
    first = false;
  }
  out->append("]}");
}

void appendSpansAndMarks(std::string* out, const Scan& scan) {
  out->append("\"spans\":[");
  for (size_t i = 0; i < scan.spans.size(); ++i) {
    const Span& s = scan.spans[i];
    out->append(i == 0 ? "{\"kind\":" : ",{\"kind\":");
    appendString(out, s.kind);
    appendf(out, ",\"from\":%lld,\"to\":%lld}", static_cast<long long>(s.fromMicros),
            static_cast<long long>(s.toMicros));
  }
  appendf(out, "],\"spansLeftOut\":%llu,\"marks\":[",
          static_cast<unsigned long long>(scan.spansLeftOut));
  for (size_t i = 0; i < scan.marks.size(); ++i) {
    const Mark& m = scan.marks[i];
    out->append(i == 0 ? "{\"kind\":" : ",{\"kind\":");
    appendString(out, m.kind);
    appendf(out, ",\"at\":%lld,\"text\":", static_cast<long long>(m.micros));
    appendString(out, m.text);
    out->push_back('}');
  }
  appendf(out, "],\"marksLeftOut\":%llu", static_cast<unsigned long long>(scan.marksLeftOut));
}

// The worst moments the summary lists, to jump to: per kind [[micros, measure, time of day]]
// (measure: microseconds of a hold or gap, steps of a 1 s window; time of day "" undated), and
// the calendar second the recording's times count from (null: undated).
void appendWorst(std::string* out, const Scan& scan, const Summary& summary) {
  const auto list = [&](const char* name, const Worst& worst, bool more) {
    appendf(out, "\"%s\":[", name);
    for (int i = 0; i < worst.count; ++i) {
      const Moment& m = worst.moment[i];
      appendf(out, "%s[%lld,%lld,", i == 0 ? "" : ",", static_cast<long long>(m.micros),
              static_cast<long long>(m.measure));
      appendString(out, timeOfDay(scan.events, m.micros));
      out->push_back(']');
    }
    out->append(more ? "]," : "]");
  };
  const ChannelScan& ch = scan.channel[summary.stepChannel];
  out->append("{");
  list("holds", scan.longestHolds, true);
  list("gaps", ch.largestGaps, true);
  list("windows", ch.lowestWindows, false);
  out->append("}");
}

// The answer for a pass (`scanned` false: it failed with `error` in part `failedPart`), with the
// truncation warning in part `warningPart`, into `answer`.
void writeAnswer(const Scan& scan, bool scanned, const std::string& error, int failedPart,
                 int warningPart) {
  answer = "{\"warning\":";
  if (scan.truncatedLast) {
    appendString(&answer, truncatedMessage(scan));
    appendf(&answer, ",\"warningPart\":%d", warningPart);
  } else {
    answer.append("null");
  }
  answer.append(",\"error\":");
  if (!scanned) {
    appendString(&answer, error);
    appendf(&answer, ",\"part\":%d}", failedPart);
    return;
  }
  answer.append("null");
  const Summary summary = summarize(scan);
  answer.append(",\"summary\":");
  appendString(&answer, formatSummary(scan, summary));
  // The summary's verdicts again, for the page to show above the plot.
  answer.append(",\"notices\":[");
  const std::vector<std::string> notices = recordedVerdicts(scan.events);
  for (size_t i = 0; i < notices.size(); ++i) {
    if (i != 0) answer.push_back(',');
    appendString(&answer, notices[i]);
  }
  answer.push_back(']');
  appendf(&answer, ",\"axis\":{\"from\":%lld,\"to\":%lld,\"columns\":%d},\"first\":%lld,\"last\":%lld",
          static_cast<long long>(scan.axisFromMicros), static_cast<long long>(scan.axisToMicros),
          scan.columns, static_cast<long long>(scan.firstMicros),
          static_cast<long long>(scan.lastMicros));
  answer.append(",\"channels\":[");
  bool first = true;
  for (int c = 0; c < RecordingChannels; ++c) {
    if (scan.channel[c].values == 0) continue;
    if (!first) answer.push_back(',');
    appendChannel(&answer, scan, c);
    first = false;
  }
  answer.append("],\"rate\":");
  appendRate(&answer, scan, summary);
  answer.append(",\"intervals\":");
  appendIntervals(&answer, scan, summary);
  answer.append(",\"worst\":");
  appendWorst(&answer, scan, summary);
  answer.append(",\"startSeconds\":");
  if (scan.events.dated) {
    appendf(&answer, "%lld", static_cast<long long>(scan.events.startCalendarSeconds));
  } else {
    answer.append("null");
  }
  answer.push_back(',');
  appendSpansAndMarks(&answer, scan);
  answer.push_back('}');
}

}  // namespace

extern "C" {

// Room for part `part` (from 0) of a recording, `size` bytes; part 0 drops the recording
// before. nullptr when the module's memory cannot hold it, or when the parts before it are not
// all there.
// What the last recording left, of either form: the memory holds one recording at a time.
static void dropRecording() {
  for (MappedFile& p : parts) free(const_cast<char*>(p.data));
  parts.clear();
  whole = Stream{};
  window = Stream{};
}

char* viewerBuffer(int part, double size) {
  if (part == 0) dropRecording();
  if (part != static_cast<int>(parts.size()) || !(size >= 0 && size < static_cast<double>(SIZE_MAX))) {
    return nullptr;
  }
  char* room = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
  if (room != nullptr) parts.push_back(MappedFile{room, static_cast<size_t>(size)});
  return room;
}

// The view of the first `count` parts in the buffers as one recording, in the order of their
// first times (the parts of a run, picked in any order), as JSON (valid until the next call):
// the window from `fromMicros` to `toMicros` where `hasFrom`/`hasTo`, the channels of
// `channelMask`, the time axis in `columns` pixel columns. {"error": ..., "part": n} where
// plot-recording fails, n the part it failed in, as given.
const char* viewerRead(int count, int hasFrom, double fromMicros, int hasTo, double toMicros,
                       unsigned channelMask, int columns) {
  const ScanRequest request{hasFrom != 0, hasTo != 0, static_cast<int64_t>(fromMicros),
                            static_cast<int64_t>(toMicros), channelMask, columns < 1 ? 1 : columns};
  if (count < 0 || count > static_cast<int>(parts.size())) count = 0;
  std::vector<int> order;
  std::vector<int64_t> firsts, lasts;
  for (int i = 0; i < count; ++i) {
    int64_t first = 0, last = 0;
    timesOfRecording(parts[i], &first, &last);
    order.push_back(i);
    firsts.push_back(first);
    lasts.push_back(last);
  }
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return firsts[a] < firsts[b]; });
  Scan scan{};
  std::string error;
  bool scanned = count > 0;
  int failedPart = 0;
  if (scanned) {
    beginScan(request, firsts[order.front()], lasts[order.back()], &scan);
    for (int i : order) {
      scanned = scanPart(parts[i], request, &scan, &error);
      if (!scanned) {
        failedPart = i;
        break;
      }
    }
    // What is wrong with the whole recording is said of the last part, as plot-recording says
    // it of the recording named (the run's newest part).
    if (scanned && !endScan(request, &scan, &error)) {
      scanned = false;
      failedPart = order.back();
    }
  } else {
    error = "the file is empty";
  }
  writeAnswer(scan, scanned, error, failedPart, scan.truncatedLast ? order[scan.truncatedPart] : 0);
  return answer.c_str();
}

// ---- A recording read in slices (stream.h): the page hands over each slice in turn --------

// Room for a slice of `size` bytes, kept for the next ones; nullptr when the memory cannot hold
// it.
char* streamRoom(double size) {
  if (!(size >= 0 && size < static_cast<double>(SIZE_MAX))) return nullptr;
  const size_t bytes = static_cast<size_t>(size) + 1;
  if (bytes > roomSize) {
    char* grown = static_cast<char*>(realloc(room, bytes));
    if (grown == nullptr) return nullptr;
    room = grown;
    roomSize = bytes;
  }
  return room;
}

// The first and last times the complete lines of the slice in the room carry, as [first, last];
// null for none. `tail`: the slice is a file's end, begun inside a line.
const char* streamTimes(double size, int tail) {
  const char* data = room;
  const char* limit = room + static_cast<size_t>(size);
  if (tail) {
    const char* nl = static_cast<const char*>(memchr(data, '\n', static_cast<size_t>(limit - data)));
    data = nl == nullptr ? limit : nl + 1;
  }
  int64_t first = 0, last = 0;
  const MappedFile slice{data, static_cast<size_t>(limit - data)};
  if (slice.size == 0 || !timesOfRecording(slice, &first, &last)) return "null";
  answer.clear();
  appendf(&answer, "[%lld,%lld]", static_cast<long long>(first), static_cast<long long>(last));
  return answer.c_str();
}

// The whole recording's pass, of `parts` parts, from `firstMicros` (the first part's first time)
// to `lastMicros` (the last part's last).
void streamBegin(int count, double firstMicros, double lastMicros) {
  dropRecording();
  beginWholeStream(&whole, static_cast<int64_t>(firstMicros), static_cast<int64_t>(lastMicros));
  partSizes.assign(count < 0 ? 0 : count, 0);
  current = &whole;
}

// Part `part` of the pass begun last, from `offset` (and its `lineNo`) on, of `size` bytes in all.
void streamPart(int part, double offset, double lineNo, double size) {
  if (current == &whole && part >= 0 && part < static_cast<int>(partSizes.size())) {
    partSizes[part] = static_cast<uint64_t>(size);
  }
  streamPartAt(current, part, static_cast<uint64_t>(offset), static_cast<uint64_t>(lineNo));
}

// The slice in the room, `size` bytes, the next of the part; `last`: it ends the part. 0 once
// the pass failed.
int streamSlice(double size, int last) {
  return streamSlice(current, room, static_cast<size_t>(size), last != 0) ? 1 : 0;
}

// The answer for the whole recording as read so far, on `columns` pixel columns: `finish` when
// all of it is read (what is still open ends at its last line either way).
const char* streamAnswer(int columns) {
  if (whole.failed) {
    writeAnswer(whole.scan, false, whole.error, whole.failedPart, whole.scan.truncatedPart);
    return answer.c_str();
  }
  Scan scan = drawnFromFine(&whole.scan, whole.scan.axisFromMicros, whole.scan.axisToMicros,
                            columns < 1 ? 1 : columns, true);
  std::string error;
  const bool scanned = endScan(whole.request, &scan, &error);
  writeAnswer(scan, scanned, error, whole.part, scan.truncatedPart);
  return answer.c_str();
}

// A window of the whole recording: {"slices": [[part, from, to, lineNo], ...]} when it is read
// again from those slices (streamPart and streamSlice for each, then streamWindowAnswer), else
// the answer itself, drawn from the whole pass's fine columns.
const char* streamWindow(double fromMicros, double toMicros, int columns) {
  const int64_t from = static_cast<int64_t>(fromMicros), to = static_cast<int64_t>(toMicros);
  columns = columns < 1 ? 1 : columns;
  size_t entry = 0;
  std::vector<Slice> slices;
  if (windowSlices(whole, partSizes, from, to, columns, &entry, &slices)) {
    beginWindowStream(&window, whole, entry, from, to, columns);
    current = &window;
    answer = "{\"slices\":[";
    for (size_t i = 0; i < slices.size(); ++i) {
      appendf(&answer, "%s[%d,%.17g,%.17g,%.17g]", i == 0 ? "" : ",", slices[i].part,
              static_cast<double>(slices[i].from), static_cast<double>(slices[i].to),
              static_cast<double>(slices[i].lineNo));
    }
    answer.append("]}");
    return answer.c_str();
  }
  Scan scan = drawnFromFine(&whole.scan, from, to, columns, false);
  uint64_t values = 0;
  for (const ChannelScan& ch : scan.channel) values += ch.values;
  writeAnswer(scan, values != 0, "no values in the chosen time window and channels", whole.part, scan.truncatedPart);
  return answer.c_str();
}

// The answer for the window once its slices are read.
const char* streamWindowAnswer() {
  const bool linesTaken = !window.failed;
  const bool scanned = finishStream(&window);
  // What is wrong with the window as a whole is said of the last part read, as copied whole.
  writeAnswer(window.scan, scanned, window.error, linesTaken ? whole.part : window.failedPart,
              window.scan.truncatedPart);
  current = &whole;
  return answer.c_str();
}

}  // extern "C"
