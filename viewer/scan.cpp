/*
 * Turns a memory-mapped text recording of time, channel and value lines into per-channel
 * statistics and per-column data for a picture. scanRecording fixes the time axis from the request
 * or the first and last whole lines, then walks the file once, checking each line before addValue
 * folds it into the Scan. Columns depend on the axis, so it must be set before the first value is
 * added. Counters are added to and not cleared, so a Scan should start out fresh.
 */
#include "scan.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "column.h"
#include "text_number.h"

namespace {

const char Header[] = "time_s,channel,value";

// A line as the messages quote it: without its end of line, cut at 60 characters.
std::string quoted(const char* line, const char* limit) {
  const char* end = line;
  while (end < limit && *end != '\n' && *end != '\r' && end - line < 60) ++end;
  std::string text(line, end);
  if (end < limit && *end != '\n' && *end != '\r') text += "...";
  return "\"" + text + "\"";
}

std::string lineMessage(uint64_t line, const std::string& what) {
  return "line " + std::to_string(line) + ": " + what;
}

std::string seconds(int64_t micros) {
  char text[40];
  snprintf(text, sizeof text, "%.6f s", static_cast<double>(micros) / MicrosPerSecond);
  return text;
}

// The time of the line at `line` (for the picture's axis, before the pass); false if it has none.
bool timeOfLine(const char* line, int64_t* micros) {
  const char* p = parseMicros(line, micros);
  return p != nullptr && *p == ',';
}

const char* afterHeader(const char* begin, const char* end) {
  const size_t n = sizeof Header - 1;
  // The extra byte makes begin[n] readable. Since the range ends in '\n', a '\r' there always has
  // a byte after it.
  if (static_cast<size_t>(end - begin) < n + 1 || memcmp(begin, Header, n) != 0) return begin;
  const char* p = begin + n;
  if (*p == '\r') ++p;
  return *p == '\n' ? p + 1 : begin;
}

int columnIn(const Scan& scan, int64_t micros) {
  return columnOf(micros, scan.axisFromMicros, scan.axisToMicros, scan.columns);
}

void addValue(Scan* scan, int c, int64_t micros, double value) {
  ChannelScan& ch = scan->channel[c];
  if (ch.values == 0) {
    ch.firstMicros = micros;
    // One slot per microsecond from 0 to HoldAfterMicros inclusive, so a gap can be used directly
    // as the index.
    ch.intervalCounts.assign(HoldAfterMicros + 1, 0);
    ch.columns.assign(scan->columns, Column{});
  } else {
    const int64_t gap = micros - ch.lastMicros;
    // Equal times give gap 0, which counts. Longer gaps only affect longestGapMicros. The gap is
    // not negative because the caller rejects times that go backwards.
    if (gap <= HoldAfterMicros) {
      ++ch.intervalCounts[gap];
      ++ch.intervals;
    }
    if (gap > ch.longestGapMicros) ch.longestGapMicros = gap;
  }
  ++ch.values;
  ch.lastMicros = micros;

  if (std::isfinite(value)) {
    if (!ch.anyFinite || value < ch.minFinite) ch.minFinite = value;
    if (!ch.anyFinite || value > ch.maxFinite) ch.maxFinite = value;
    ch.anyFinite = true;
  } else if (std::isnan(value)) {
    ++ch.nan;
  } else if (value > 0) {
    ++ch.posInf;
  } else {
    ++ch.negInf;
  }

  // Seconds count from the channel's own first value: with a first value at 2.5 s, one at 4.6 s
  // falls in window 2, and a skipped window 1 stays 0.
  const size_t window = static_cast<size_t>((micros - ch.firstMicros) / MicrosPerSecond);
  if (window >= ch.perSecond.size()) ch.perSecond.resize(window + 1, 0);
  ++ch.perSecond[window];

  addToColumn(&ch.columns[columnIn(*scan, micros)], value);

  // A hold: no value on any chosen channel for longer than HoldAfterMicros.
  if (scan->values != 0) {
    const int64_t silence = micros - scan->lastMicros;
    if (silence > HoldAfterMicros) {
      ++scan->holds;
      scan->heldMicros += silence;
      const int last = columnIn(*scan, micros);
      // Both end columns are marked too, even though they contain values.
      for (int col = columnIn(*scan, scan->lastMicros); col <= last; ++col) scan->heldColumns[col] = 1;
    }
  } else {
    scan->firstMicros = micros;
  }
  ++scan->values;
  scan->lastMicros = micros;
}

}  // namespace

bool scanRecording(const MappedFile& file, const ScanRequest& request, Scan* scan,
                   std::string* error) {
  if (file.size == 0) {
    *error = "the file is empty";
    return false;
  }
  const char* begin = file.data;
  const char* limit = file.data + file.size;
  // Every line up to `end` ends in '\n'; what follows was cut off as it was written.
  const char* end = limit;
  while (end > begin && end[-1] != '\n') --end;
  const char* data = afterHeader(begin, end);
  uint64_t lineNo = data == begin ? 1 : 2;

  // The time axis: from the window's bounds, or the first and last lines' times.
  int64_t firstTime = 0, lastTime = 0;
  if (data < end) {
    timeOfLine(data, &firstTime);
    const char* lastLine = end - 1;
    while (lastLine > data && lastLine[-1] != '\n') --lastLine;
    timeOfLine(lastLine, &lastTime);
  }
  scan->columns = request.columns;
  scan->axisFromMicros = request.hasFrom ? request.fromMicros : firstTime;
  scan->axisToMicros = request.hasTo ? request.toMicros : lastTime;
  // A single line, or equal times throughout, would otherwise give an axis of zero length.
  if (scan->axisToMicros <= scan->axisFromMicros) scan->axisToMicros = scan->axisFromMicros + 1;
  scan->heldColumns.assign(request.columns, 0);

  int64_t previous = 0;
  bool stoppedAtWindowEnd = false;
  for (const char* p = data; p < end; ++lineNo) {
    const char* line = p;
    int64_t micros;
    int c;
    double value;
    const char* q = parseMicros(p, &micros);
    if (q != nullptr && *q == ',') q = parseChannel(q + 1, &c); else q = nullptr;
    if (q != nullptr && *q == ',') q = parseValue(q + 1, &value); else q = nullptr;
    if (q != nullptr && *q == '\r') ++q;
    // Requiring '\n' right after the value rejects extra fields and keeps p within the whole
    // lines.
    if (q == nullptr || *q != '\n') {
      *error = lineMessage(lineNo, "not time,channel,value: " + quoted(line, end));
      return false;
    }
    p = q + 1;
    // Checked even for channels not chosen, since c is used below as a shift count and an array
    // index.
    if (c < 0 || c >= RecordingChannels) {
      *error = lineMessage(lineNo, "channel " + std::to_string(c) + " outside 0 to 7");
      return false;
    }
    if (micros < previous) {
      *error = lineMessage(lineNo, "time goes backwards, " + seconds(micros) + " after " +
                                       seconds(previous));
      return false;
    }
    previous = micros;
    if (request.hasTo && micros > request.toMicros) {  // times only grow: the rest is later
      stoppedAtWindowEnd = true;
      break;
    }
    // Bit c selects channel c: a mask of 5 picks channels 0 and 2.
    if ((request.channelMask >> c & 1) == 0) continue;
    if (request.hasFrom && micros < request.fromMicros) {
      scan->channel[c].heldBefore = true;
      // Overwritten by each earlier line, so the channel's last value before the window remains.
      scan->channel[c].before = value;
      continue;
    }
    addValue(scan, c, micros, value);
  }

  // After a full pass lineNo is the number of the cut-off line. After an early stop it is not, and
  // the tail lies beyond the window.
  if (end < limit && !stoppedAtWindowEnd) {
    scan->truncatedLast = true;
    scan->truncatedLine = lineNo;
    scan->truncatedText = quoted(end, limit);
  }
  if (data == end) {
    *error = "holds no values";
    return false;
  }
  if (scan->values == 0) {
    *error = "no values in the chosen time window and channels";
    return false;
  }
  return true;
}
