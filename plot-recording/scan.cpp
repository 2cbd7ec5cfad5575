#include "scan.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "append_text.h"
#include "number_field.h"
#include "column.h"
#include "recorded_events.h"

namespace {

const char Header[] = "time_s,channel,value";

// A line as the messages quote it: without its end of line, as shownText shows it.
std::string quoted(const char* line, const char* limit) {
  const char* end = static_cast<const char*>(memchr(line, '\n', limit - line));
  if (end == nullptr) {
    end = limit;
  } else if (end > line && end[-1] == '\r') {
    --end;
  }
  return "\"" + shownText(line, end) + "\"";
}

std::string lineMessage(uint64_t line, const std::string& what) {
  return "line " + std::to_string(line) + ": " + what;
}

std::string secondsText(int64_t micros) {
  char text[40];
  snprintf(text, sizeof text, "%.6f s", static_cast<double>(micros) / MicrosPerSecond);
  return text;
}

// One number of a line, read by from_chars up to the next character that is not part of it;
// nullptr when there is no number. `inRange` false when it lies beyond what T holds. Every line
// ends in '\n', so the reading stops inside the line.
template <typename T>
const char* numberField(const char* p, const char* end, T* number, bool* inRange) {
  const std::from_chars_result r = std::from_chars(p, end, *number);
  if (r.ec == std::errc::invalid_argument) return nullptr;
  *inRange = r.ec == std::errc();
  return r.ptr;
}

#if defined(QOR_NO_FLOAT_FROM_CHARS)
// A C++ library without floating-point from_chars (the viewer page's WebAssembly build).
template <>
const char* numberField<double>(const char* p, const char* end, double* number, bool* inRange) {
  return fastNumberField(p, end, number, inRange);
}
#endif

// Seconds as whole microseconds; false for a time not within 0 to LatestSeconds (nan too).
bool microsOf(double seconds, int64_t* micros) {
  if (!(seconds >= 0 && seconds <= static_cast<double>(LatestSeconds))) return false;
  *micros = static_cast<int64_t>(seconds * MicrosPerSecond + 0.5);  // seconds >= 0
  return true;
}

// A '#' line's kind runs from its '#' to the first comma. The line carries a time when its kind
// is not empty and a number follows that comma, up to the end of the line or the next comma:
// the time of every kind, also of one a later library writes. A line without one is a comment.
// Returns the number's end, nullptr for a line without a time; `lineEnd` excludes the end of
// line, `end` is where the complete lines end.
const char* timeOfHashLine(const char* line, const char* kindEnd, const char* lineEnd,
                           const char* end, double* seconds, bool* inRange) {
  if (kindEnd == line + 1 || kindEnd == lineEnd) return nullptr;
  const char* timeEnd = numberField(kindEnd + 1, end, seconds, inRange);
  if (timeEnd == nullptr || timeEnd > lineEnd || (timeEnd < lineEnd && *timeEnd != ',')) return nullptr;
  return timeEnd;
}

// The end of the '#' line at `line`, before its end of line, and the end of its kind.
const char* hashLineEnd(const char* line, const char* end, const char** kindEnd) {
  const char* lineEnd = static_cast<const char*>(memchr(line, '\n', end - line));
  if (lineEnd > line && lineEnd[-1] == '\r') --lineEnd;
  const char* k = line + 1;
  while (k < lineEnd && *k != ',') ++k;
  *kindEnd = k;
  return lineEnd;
}

// The time of the line at `line` (for the picture's axis, before the pass); false if it has
// none that can be used.
bool timeOfLine(const char* line, const char* end, int64_t* micros) {
  double seconds;
  bool inRange;
  if (*line == '#') {
    const char* kindEnd;
    const char* lineEnd = hashLineEnd(line, end, &kindEnd);
    return timeOfHashLine(line, kindEnd, lineEnd, end, &seconds, &inRange) != nullptr &&
           inRange && microsOf(seconds, micros);
  }
  const char* p = numberField(line, end, &seconds, &inRange);
  return p != nullptr && *p == ',' && inRange && microsOf(seconds, micros);
}

const char* afterHeader(const char* begin, const char* end) {
  const size_t n = sizeof Header - 1;
  if (static_cast<size_t>(end - begin) < n + 1 || memcmp(begin, Header, n) != 0) return begin;
  const char* p = begin + n;
  if (*p == '\r') ++p;
  return *p == '\n' ? p + 1 : begin;
}

bool hasByteOrderMark(const MappedFile& file) {
  return file.size >= 3 && memcmp(file.data, "\xef\xbb\xbf", 3) == 0;
}


int columnIn(const Scan& scan, int64_t micros) {
  return columnOf(micros, scan.axisFromMicros, scan.axisToMicros, scan.columns);
}

// Window `w` of `ch` closed with `n` values; returns the column of its start.
int closeWindow(const Scan& scan, ChannelScan* ch, int64_t w, uint32_t n) {
  if (w == 0 || n < ch->lowestPerSecond) ch->lowestPerSecond = n;
  if (w == 0 || n > ch->highestPerSecond) ch->highestPerSecond = n;
  ch->lastPerSecond = n;
  const int column = columnIn(scan, ch->firstMicros + w * MicrosPerSecond);
  addToColumn(&ch->perSecondColumns[column], n);
  return column;
}

int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }  // a >= 0, b > 0

// Closes the window being filled and the empty ones after it, up to window `next`. A span
// without values costs one step per pixel column it crosses, not one per second: only the
// first empty window starting in each column changes what that column shows.
void advanceWindow(const Scan& scan, ChannelScan* ch, int64_t next) {
  closeWindow(scan, ch, ch->window, ch->windowValues);
  keepWorst(&ch->lowestWindows, Moment{ch->firstMicros + ch->window * MicrosPerSecond, ch->windowValues}, false);
  if (ch->window + 1 < next) {
    keepWorst(&ch->lowestWindows, Moment{ch->firstMicros + (ch->window + 1) * MicrosPerSecond, 0}, false);
  }
  for (int64_t w = ch->window + 1; w < next;) {
    const int column = closeWindow(scan, ch, w, 0);
    if (column == scan.columns - 1) break;
    const int64_t nextColumnStart =
        columnStart(column + 1, scan.axisFromMicros, scan.axisToMicros, scan.columns);
    w = std::max(w + 1, ceilDiv(nextColumnStart - ch->firstMicros, MicrosPerSecond));
  }
  if (next - 1 != ch->window) ch->lastPerSecond = 0;
  ch->window = next;
  ch->windowValues = 0;
}

void addValue(Scan* scan, int c, int64_t micros, double value) {
  ChannelScan& ch = scan->channel[c];
  if (ch.values == 0) {
    ch.firstMicros = micros;
    ch.intervalCounts.assign(HoldAfterMicros + 1, 0);
    ch.columns.assign(scan->columns, Column{});
    ch.perSecondColumns.assign(scan->columns, Column{});
  } else {
    const int64_t gap = micros - ch.lastMicros;
    if (gap <= HoldAfterMicros) {
      ++ch.intervalCounts[gap];
      ++ch.intervals;
    }
    if (gap > ch.longestGapMicros) ch.longestGapMicros = gap;
    if (gap > HoldAfterMicros) keepWorst(&ch.largestGaps, Moment{ch.lastMicros, gap}, true);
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

  const int64_t window = (micros - ch.firstMicros) / MicrosPerSecond;
  if (window != ch.window) advanceWindow(*scan, &ch, window);
  ++ch.windowValues;

  addToColumn(&ch.columns[columnIn(*scan, micros)], value);

  // A hold: no value on any chosen channel for longer than HoldAfterMicros.
  if (scan->values != 0) {
    const int64_t silence = micros - scan->lastMicros;
    if (silence > HoldAfterMicros) {
      ++scan->holds;
      scan->heldMicros += silence;
      keepWorst(&scan->longestHolds, Moment{scan->lastMicros, silence}, true);
      addSpan(scan, "hold", scan->lastMicros, micros);
      const int last = columnIn(*scan, micros);
      for (int col = columnIn(*scan, scan->lastMicros); col <= last; ++col) scan->heldColumns[col] = 1;
    }
  } else {
    scan->firstMicros = micros;
  }
  ++scan->values;
  scan->lastMicros = micros;
}

}  // namespace

std::string truncatedMessage(const Scan& scan) {
  return lineMessage(scan.truncatedLine, "truncated last line (no end of line), skipped: " +
                                             scan.truncatedText);
}

const char* completeLinesEnd(const char* begin, const char* limit) {
  const char* end = limit;
  while (end > begin && end[-1] != '\n') --end;
  return end;
}

bool timesOfRecording(const MappedFile& file, int64_t* firstMicros, int64_t* lastMicros) {
  if (file.size == 0) return false;
  const char* begin = file.data + (hasByteOrderMark(file) ? 3 : 0);
  const char* end = completeLinesEnd(begin, file.data + file.size);
  const char* data = afterHeader(begin, end);
  bool any = false;
  for (const char* line = data; line < end; line = static_cast<const char*>(memchr(line, '\n', end - line)) + 1) {
    if ((any = timeOfLine(line, end, firstMicros))) break;
  }
  for (const char* line = end; any && line > data;) {
    --line;
    while (line > data && line[-1] != '\n') --line;
    if (timeOfLine(line, end, lastMicros)) break;
  }
  return any;
}

void beginScan(const ScanRequest& request, int64_t firstMicros, int64_t lastMicros, Scan* scan) {
  scan->columns = request.columns;
  scan->axisFromMicros = request.hasFrom ? request.fromMicros : firstMicros;
  scan->axisToMicros = request.hasTo ? request.toMicros : lastMicros;
  if (scan->axisToMicros <= scan->axisFromMicros) scan->axisToMicros = scan->axisFromMicros + 1;
  scan->heldColumns.assign(request.columns, 0);
}

size_t partHeadBytes(const char* data, size_t size) {
  // A byte-order mark, as an editor on Windows may save the file with, is no part of a line.
  const char* begin = data + (size >= 3 && memcmp(data, "\xef\xbb\xbf", 3) == 0 ? 3 : 0);
  return static_cast<size_t>(afterHeader(begin, completeLinesEnd(begin, data + size)) - data);
}

bool scanPart(const MappedFile& file, const ScanRequest& request, Scan* scan, std::string* error) {
  ++scan->parts;
  if (scan->stoppedAtWindowEnd) return true;
  if (file.size == 0) {
    *error = "the file is empty";
    return false;
  }
  const char* limit = file.data + file.size;
  const char* data = file.data + partHeadBytes(file.data, file.size);
  // Every line up to `end` ends in '\n'; what follows was cut off as it was written.
  const char* end = completeLinesEnd(data, limit);
  uint64_t lineNo = data == file.data + (hasByteOrderMark(file) ? 3 : 0) ? 1 : 2;
  if (!scanLines(data, end, request, scan, &lineNo, error)) return false;
  cutOffLine(end, limit, lineNo, scan);
  return true;
}

void cutOffLine(const char* cut, const char* limit, uint64_t lineNo, Scan* scan) {
  if (cut < limit && !scan->stoppedAtWindowEnd) {
    scan->truncatedLast = true;
    scan->truncatedPart = scan->parts - 1;
    scan->truncatedLine = lineNo;
    scan->truncatedText = quoted(cut, limit);
  }
}

bool scanLines(const char* data, const char* end, const ScanRequest& request, Scan* scan,
               uint64_t* lineNumber, std::string* error) {
  if (scan->stoppedAtWindowEnd) return true;
  if (data < end) scan->anyLines = true;
  int64_t previous = scan->previousMicros;
  bool stoppedAtWindowEnd = false;
  uint64_t lineNo = *lineNumber;
  const char* sameTime = nullptr;  // the last time field read, and what it read as
  size_t sameTimeLength = 0;
  double sameSeconds = 0;
  bool sameInRange = false;
  for (const char* p = data; p < end; ++lineNo) {
    const char* line = p;
    if (*p == '#') {
      // A line of the library's own, or a comment: on the same time axis as the values.
      const char* kindEnd;
      const char* lineEnd = hashLineEnd(line, end, &kindEnd);
      p = static_cast<const char*>(memchr(lineEnd, '\n', end - lineEnd)) + 1;
      const int kind = recordedKindOf(line + 1, static_cast<size_t>(kindEnd - line - 1));
      double seconds = 0;
      bool inRange = false;
      const char* timeEnd = timeOfHashLine(line, kindEnd, lineEnd, end, &seconds, &inRange);
      if (timeEnd == nullptr && kind < 0) continue;
      int64_t micros;
      if (timeEnd == nullptr || !inRange || !microsOf(seconds, &micros)) {
        *error = lineMessage(lineNo, "no time within 0 to " + std::to_string(LatestSeconds) +
                                         " s: " + quoted(line, end));
        return false;
      }
      if (micros < previous) {
        *error = lineMessage(lineNo, "time goes backwards, " + secondsText(micros) + " after " +
                                         secondsText(previous));
        return false;
      }
      previous = micros;
      if (request.hasTo && micros > request.toMicros) {
        stoppedAtWindowEnd = true;
        break;
      }
      if (kind < 0) continue;  // a kind of a later library, on the time axis all the same
      std::string what;
      if (!addRecordedEvent(scan, kind, micros, !(request.hasFrom && micros < request.fromMicros),
                            timeEnd, lineEnd, &what)) {
        *error = lineMessage(lineNo, what + ": " + quoted(line, end));
        return false;
      }
      continue;
    }
    double seconds = 0, value = 0;
    int c = 0;
    bool timeInRange = false, channelInRange = false, valueInRange = false;
    // The channels of one step mostly share its time: the same text reads as the same number.
    const char* timeEnd;
    if (sameTimeLength != 0 && static_cast<size_t>(end - p) > sameTimeLength &&
        p[sameTimeLength] == ',' && memcmp(p, sameTime, sameTimeLength) == 0) {
      timeEnd = p + sameTimeLength;
      seconds = sameSeconds;
      timeInRange = sameInRange;
    } else {
      timeEnd = numberField(p, end, &seconds, &timeInRange);
      sameTimeLength = timeEnd != nullptr && *timeEnd == ',' ? static_cast<size_t>(timeEnd - p) : 0;
      sameTime = p;
      sameSeconds = seconds;
      sameInRange = timeInRange;
    }
    const char* channelEnd = nullptr;
    const char* valueEnd = nullptr;
    if (timeEnd != nullptr && *timeEnd == ',') {
      channelEnd = numberField(timeEnd + 1, end, &c, &channelInRange);
    }
    if (channelEnd != nullptr && *channelEnd == ',') {
      valueEnd = numberField(channelEnd + 1, end, &value, &valueInRange);
    }
    const char* q = valueEnd;
    if (q != nullptr && *q == '\r') ++q;
    if (q == nullptr || *q != '\n') {
      *error = lineMessage(lineNo, "not time,channel,value: " + quoted(line, end));
      return false;
    }
    p = q + 1;
    int64_t micros;
    if (!timeInRange || !microsOf(seconds, &micros)) {
      *error = lineMessage(lineNo, "time " + shownText(line, timeEnd) + " not within 0 to " +
                                       std::to_string(LatestSeconds) + " s");
      return false;
    }
    if (!channelInRange || c < 0 || c >= RecordingChannels) {
      *error = lineMessage(lineNo, "channel " + shownText(timeEnd + 1, channelEnd) +
                                       " outside 0 to 7");
      return false;
    }
    if (!valueInRange) {
      *error = lineMessage(lineNo, "value " + shownText(channelEnd + 1, valueEnd) +
                                       " beyond the range of a double");
      return false;
    }
    if (micros < previous) {
      *error = lineMessage(lineNo, "time goes backwards, " + secondsText(micros) + " after " +
                                       secondsText(previous));
      return false;
    }
    previous = micros;
    if (request.hasTo && micros > request.toMicros) {  // times only grow: the rest is later
      stoppedAtWindowEnd = true;
      break;
    }
    if ((request.channelMask >> c & 1) == 0) continue;
    if (request.hasFrom && micros < request.fromMicros) {
      scan->channel[c].heldBefore = true;
      scan->channel[c].before = value;
      continue;
    }
    addValue(scan, c, micros, value);
  }

  scan->previousMicros = previous;
  scan->stoppedAtWindowEnd = stoppedAtWindowEnd;
  *lineNumber = lineNo;
  return true;
}

bool endScan(const ScanRequest& request, Scan* scan, std::string* error) {
  // What is still open lasts to the window's end, or to the last time the recording holds.
  finishRecordedEvents(scan, scan->stoppedAtWindowEnd ? request.toMicros : scan->previousMicros);
  if (!scan->anyLines) {
    *error = "holds no values";
    return false;
  }
  if (scan->values == 0) {
    *error = "no values in the chosen time window and channels";
    return false;
  }
  return true;
}

bool scanRecording(const MappedFile& file, const ScanRequest& request, Scan* scan,
                   std::string* error) {
  int64_t first = 0, last = 0;
  timesOfRecording(file, &first, &last);
  beginScan(request, first, last, scan);
  return scanPart(file, request, scan, error) && endScan(request, scan, error);
}
