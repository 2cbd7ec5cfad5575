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
#include "second_windows.h"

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

// A gap over HoldAfterMicros between values of one channel, from its value at `fromMicros`.
void countLongGap(ChannelScan* ch, int64_t fromMicros, int64_t gap) {
  if (gap > ch->longestGapMicros) ch->longestGapMicros = gap;
  keepWorst(&ch->largestGaps, Moment{fromMicros, gap}, true);
}

// A gap of `gap` between values of one channel, from its value at `fromMicros`. Small, so that
// the pass's every value takes the usual gap inline.
void countGap(ChannelScan* ch, int64_t fromMicros, int64_t gap) {
  if (gap > HoldAfterMicros) return countLongGap(ch, fromMicros, gap);
  ++ch->intervalCounts[gap];
  ++ch->intervals;
  if (gap > ch->longestGapMicros) ch->longestGapMicros = gap;
}

// A hold from `fromMicros` to `toMicros`.
void countHold(Scan* scan, int64_t fromMicros, int64_t toMicros) {
  const int64_t silence = toMicros - fromMicros;
  ++scan->holds;
  scan->heldMicros += silence;
  keepWorst(&scan->longestHolds, Moment{fromMicros, silence}, true);
  addSpan(scan, "hold", fromMicros, toMicros);
  const int last = columnIn(*scan, toMicros);
  for (int col = columnIn(*scan, fromMicros); col <= last; ++col) scan->heldColumns[col] = 1;
}

// A hold: no value on any chosen channel from `fromMicros` to `toMicros` for longer than
// HoldAfterMicros.
void countSilence(Scan* scan, int64_t fromMicros, int64_t toMicros) {
  if (toMicros - fromMicros > HoldAfterMicros) countHold(scan, fromMicros, toMicros);
}

void addValue(Scan* scan, int c, int64_t micros, double value) {
  ChannelScan& ch = scan->channel[c];
  if (ch.values == 0) {
    ch.intervalCounts.assign(HoldAfterMicros + 1, 0);
    ch.columns.assign(scan->columns, Column{});
    ch.perSecondColumns.assign(scan->columns, Column{});
    if (ch.continued) {  // the gap before and the window it falls in are the join's
      ch.pieceFirstMicros = micros;
      ch.window = ch.headWindow = (micros - ch.firstMicros) / MicrosPerSecond;
      ch.headOpen = true;
    } else {
      ch.firstMicros = micros;
    }
  } else {
    countGap(&ch, ch.lastMicros, micros - ch.lastMicros);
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

  if (micros < ch.columnFromMicros || micros >= ch.columnToMicros) {
    const int col = ch.column = columnIn(*scan, micros);
    // The first column holds what lies before the axis, the last what lies after it.
    ch.columnFromMicros = col == 0 ? INT64_MIN : columnStart(col, scan->axisFromMicros, scan->axisToMicros, scan->columns);
    ch.columnToMicros = col == scan->columns - 1 ? INT64_MAX : columnStart(col + 1, scan->axisFromMicros, scan->axisToMicros, scan->columns);
  }
  addToColumn(&ch.columns[ch.column], value);

  if (scan->values != 0) {
    countSilence(scan, scan->lastMicros, micros);
  } else {
    scan->firstMicros = micros;
  }
  ++scan->values;
  scan->lastMicros = micros;
}

// A line of the library's own (its kind known) at `micros`: into the record of its lines.
bool takeRecordedLine(Scan* scan, const ScanRequest& request, const DeferredLine& d,
                      const char* end, std::string* error) {
  std::string what;
  if (!addRecordedEvent(scan, d.kind, d.micros, !(request.hasFrom && d.micros < request.fromMicros),
                        d.timeEnd, d.lineEnd, &what)) {
    *error = lineMessage(d.lineNo, what + ": " + quoted(d.line, end));
    return false;
  }
  return true;
}

// What a piece of a pass in parallel may gather of the library's lines; a piece with more is
// scanned again in order.
constexpr size_t MostDeferredLines = 1 << 16;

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

bool firstTimeOfLines(const char* data, const char* end, int64_t* micros) {
  for (const char* line = data; line < end; line = static_cast<const char*>(memchr(line, '\n', end - line)) + 1) {
    if (timeOfLine(line, end, micros)) return true;
  }
  return false;
}

bool timesOfRecording(const MappedFile& file, int64_t* firstMicros, int64_t* lastMicros) {
  if (file.size == 0) return false;
  const char* begin = file.data + (hasByteOrderMark(file) ? 3 : 0);
  const char* end = completeLinesEnd(begin, file.data + file.size);
  const char* data = afterHeader(begin, end);
  const bool any = firstTimeOfLines(data, end, firstMicros);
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

bool partLinesOf(const MappedFile& file, PartLines* lines, std::string* error) {
  if (file.size == 0) {
    *error = "the file is empty";
    return false;
  }
  lines->limit = file.data + file.size;
  lines->data = file.data + partHeadBytes(file.data, file.size);
  // Every line up to `end` ends in '\n'; what follows was cut off as it was written.
  lines->end = completeLinesEnd(lines->data, lines->limit);
  lines->lineNo = lines->data == file.data + (hasByteOrderMark(file) ? 3 : 0) ? 1 : 2;
  return true;
}

bool scanPart(const MappedFile& file, const ScanRequest& request, Scan* scan, std::string* error) {
  ++scan->parts;
  if (scan->stoppedAtWindowEnd) return true;
  PartLines lines;
  if (!partLinesOf(file, &lines, error)) return false;
  if (!scanLines(lines.data, lines.end, request, scan, &lines.lineNo, error)) return false;
  cutOffLine(lines.end, lines.limit, lines.lineNo, scan);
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
      const DeferredLine d{line, timeEnd, lineEnd, lineNo, micros, kind};
      if (scan->deferred == nullptr) {
        if (!takeRecordedLine(scan, request, d, end, error)) return false;
      } else if (scan->deferred->size() < MostDeferredLines) {
        scan->deferred->push_back(d);
      } else {
        *error = "more of the library's lines than a piece gathers";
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
      // Mostly one digit: read as from_chars reads it, without the call.
      const char* d = timeEnd + 1;
      if (d[0] >= '0' && d[0] <= '9' && d[1] == ',') {
        c = d[0] - '0';
        channelInRange = true;
        channelEnd = d + 1;
      } else {
        channelEnd = numberField(d, end, &c, &channelInRange);
      }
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

void beginPiece(const Scan& scan, Scan* piece) {
  piece->columns = scan.columns;
  piece->axisFromMicros = scan.axisFromMicros;
  piece->axisToMicros = scan.axisToMicros;
  piece->heldColumns.assign(scan.columns, 0);
  for (int c = 0; c < RecordingChannels; ++c) {
    piece->channel[c].continued = scan.channel[c].values != 0;
    piece->channel[c].firstMicros = scan.channel[c].firstMicros;
  }
}

bool pieceJoins(const Scan& scan, const Scan& piece, const char* data, const char* end) {
  for (int c = 0; c < RecordingChannels; ++c) {
    // Its windows count from its first value in the piece, not from the one before it.
    if (piece.channel[c].values != 0 && !piece.channel[c].continued && scan.channel[c].values != 0) {
      return false;
    }
  }
  int64_t first;
  return !firstTimeOfLines(data, end, &first) || first >= scan.previousMicros;
}

namespace {

void joinChannel(const Scan& scan, ChannelScan* ch, ChannelScan* piece) {
  if (piece->values == 0) return;
  if (!piece->continued) {  // its first values, as the pass would have begun them
    *ch = std::move(*piece);
    return;
  }
  countGap(ch, ch->lastMicros, piece->pieceFirstMicros - ch->lastMicros);
  for (size_t i = 0; i < ch->intervalCounts.size(); ++i) ch->intervalCounts[i] += piece->intervalCounts[i];
  ch->intervals += piece->intervals;
  ch->longestGapMicros = std::max(ch->longestGapMicros, piece->longestGapMicros);
  mergeWorst(&ch->largestGaps, piece->largestGaps, true);
  ch->values += piece->values;
  ch->posInf += piece->posInf;
  ch->negInf += piece->negInf;
  ch->nan += piece->nan;
  if (piece->anyFinite) {
    if (!ch->anyFinite || piece->minFinite < ch->minFinite) ch->minFinite = piece->minFinite;
    if (!ch->anyFinite || piece->maxFinite > ch->maxFinite) ch->maxFinite = piece->maxFinite;
    ch->anyFinite = true;
  }
  ch->lastMicros = piece->lastMicros;
  joinWindows(scan, ch, *piece);
  for (size_t col = 0; col < ch->columns.size(); ++col) mergeColumn(&ch->columns[col], piece->columns[col]);
}

}  // namespace

bool joinPiece(const ScanRequest& request, Scan* scan, Scan* piece, const char* end,
               uint64_t lineNo, std::string* error) {
  for (int c = 0; c < RecordingChannels; ++c) joinChannel(*scan, &scan->channel[c], &piece->channel[c]);
  if (piece->values != 0) {
    if (scan->values != 0) {
      countSilence(scan, scan->lastMicros, piece->firstMicros);
    } else {
      scan->firstMicros = piece->firstMicros;
    }
    scan->values += piece->values;
    scan->lastMicros = piece->lastMicros;
    scan->holds += piece->holds;
    scan->heldMicros += piece->heldMicros;
    mergeWorst(&scan->longestHolds, piece->longestHolds, true);
    for (size_t col = 0; col < scan->heldColumns.size(); ++col) scan->heldColumns[col] |= piece->heldColumns[col];
    for (const Span& span : piece->spans) addSpan(scan, span.kind, span.fromMicros, span.toMicros);
    scan->spansLeftOut += piece->spansLeftOut;
  }
  scan->previousMicros = std::max(scan->previousMicros, piece->previousMicros);
  scan->anyLines |= piece->anyLines;
  for (DeferredLine d : *piece->deferred) {
    d.lineNo += lineNo;
    if (!takeRecordedLine(scan, request, d, end, error)) return false;
  }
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
