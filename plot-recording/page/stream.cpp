/*
 * Runs a recording's bytes through the line scanner slice by slice, with one Stream holding all
 * state between calls. A whole pass goes beginWholeStream, then for each part streamPartAt and
 * streamSlice until lastOfPart, then finishStream. For a later window, windowSlices says which
 * byte ranges to read again; beginWindowStream then restores the state of the chosen index entry
 * and the same streamPartAt and streamSlice calls follow. Where windowSlices returns false for a
 * wide window, drawnFromFine merges the whole pass's fine columns instead. A failure stays in the
 * Stream, and later calls return false until a begin function resets it.
 */
#include "stream.h"

#include <algorithm>
#include <cstring>

#include "../column.h"

namespace {

// The UTF-8 byte order mark is three bytes; the array also holds a terminating zero, hence the
// literal 3 where it is compared.
const char ByteOrderMark[] = "\xef\xbb\xbf";

// Must run before the line at `offset` is scanned, since it stores the state left by the lines
// before it.
void addEntry(Stream* s, uint64_t offset) {
  const Scan& scan = s->scan;
  IndexEntry e{};
  e.part = s->part;
  e.offset = offset;
  e.lineNo = s->lineNo;
  e.micros = scan.previousMicros;
  for (int c = 0; c < RecordingChannels; ++c) {
    const ChannelScan& ch = scan.channel[c];
    e.has[c] = ch.values != 0;
    if (e.has[c]) {
      // The channel's latest value is the `last` of the column its latest time falls in. A channel
      // without values so far keeps has false and last 0.
      e.last[c] = ch.columns[columnOf(ch.lastMicros, scan.axisFromMicros, scan.axisToMicros, scan.columns)].last;
    }
  }
  e.holdOn = scan.events.holdOn;
  e.level = scan.events.level;
  s->index.push_back(e);
  // Counted from the entry actually placed, not from multiples of IndexBytes.
  s->nextEntry = offset + IndexBytes;
}

// Complete lines from `p` to `end`, which begin at `offset` in the part; the whole pass notes an
// index entry at the first line after each IndexBytes.
bool scanRegion(Stream* s, const char* p, const char* end, uint64_t offset) {
  const char* const start = p;
  while (p < end) {
    const uint64_t at = offset + static_cast<uint64_t>(p - start);
    if (s->indexing && at >= s->nextEntry) addEntry(s, at);
    const char* q = p + std::min<uint64_t>(IndexBytes, static_cast<uint64_t>(end - p));
    // The search starts at q - 1, so a chunk that already ends just after a newline is not
    // stretched by another line. With IndexBytes 1048576 and the next newline at byte 1048600, the
    // chunk ends at 1048601, where the next entry can go.
    if (q < end) q = static_cast<const char*>(memchr(q - 1, '\n', static_cast<size_t>(end - q + 1))) + 1;
    if (!scanLines(p, q, s->request, &s->scan, &s->lineNo, &s->error)) {
      s->failed = true;
      s->failedPart = s->part;
      return false;
    }
    p = q;
  }
  return true;
}

}  // namespace

void beginWholeStream(Stream* stream, int64_t firstMicros, int64_t lastMicros) {
  *stream = Stream{};
  stream->request = ScanRequest{false, false, 0, 0, 0xff, FineColumns};
  beginScan(stream->request, firstMicros, lastMicros, &stream->scan);
  stream->indexing = true;
}

// `whole` must be another Stream than `*stream`, which is reset before the entry is read, and
// `entry` must be a valid index into it.
void beginWindowStream(Stream* stream, const Stream& whole, size_t entry, int64_t fromMicros,
                       int64_t toMicros, int columns) {
  *stream = Stream{};
  stream->request = ScanRequest{true, true, fromMicros, toMicros, 0xff, columns < 1 ? 1 : columns};
  Scan& scan = stream->scan;
  beginScan(stream->request, 0, 0, &scan);
  // The state the whole pass had where the window's slices begin.
  const IndexEntry& e = whole.index[entry];
  scan.previousMicros = e.micros;
  scan.anyLines = true;
  for (int c = 0; c < RecordingChannels; ++c) {
    scan.channel[c].heldBefore = e.has[c];
    scan.channel[c].before = e.last[c];
  }
  scan.events.holdOn = e.holdOn;
  // A hold or catch-up may have begun before the window, at a time the entry doesn't keep, so it
  // counts from the window's left edge.
  scan.events.holdSince = fromMicros;
  scan.events.level = e.level;
  scan.events.catchUpSince = fromMicros;
}

// Leaves the scan's state, the index and any failure alone, so parts read in turn continue one
// pass.
void streamPartAt(Stream* stream, int part, uint64_t offset, uint64_t lineNo) {
  stream->part = part;
  stream->offset = offset;
  stream->lineNo = lineNo;
  stream->atHead = offset == 0;
  stream->carry.clear();
  stream->nextEntry = offset;
  stream->scan.parts = part + 1;
}

bool streamSlice(Stream* s, const char* data, size_t size, bool lastOfPart) {
  if (s->failed) return false;
  const char* p = data;
  const char* const limit = data + size;
  // Valid while s->offset is still the place of data[0], so the slice's size is added after the
  // last use.
  const auto offsetOf = [&](const char* x) { return s->offset + static_cast<uint64_t>(x - data); };
  if (s->atHead) {
    // The lines a part begins with are looked at once its first line is whole (or the part
    // ends), whatever the slices.
    s->carry.append(data, size);
    s->offset += size;
    if (!lastOfPart && memchr(s->carry.data(), '\n', s->carry.size()) == nullptr) return true;
    if (s->carry.empty()) {
      s->failed = true;
      s->failedPart = s->part;
      s->error = "the file is empty";
      return false;
    }
    std::string head;
    // Moved out of carry because the call below reads these bytes while it refills carry.
    head.swap(s->carry);
    const size_t skip = partHeadBytes(head.data(), head.size());
    const size_t mark = head.size() >= 3 && memcmp(head.data(), ByteOrderMark, 3) == 0 ? 3 : 0;
    s->lineNo = skip == mark ? 1 : 2;
    s->atHead = false;
    // Back to the first byte after the skipped head: with 100 bytes gathered and 23 skipped, 100 -
    // 100 + 23 = 23.
    s->offset = s->offset - head.size() + skip;
    s->nextEntry = s->offset;
    // Recurses once at most, as atHead is now false.
    return streamSlice(s, head.data() + skip, head.size() - skip, lastOfPart);
  }
  if (!s->carry.empty()) {
    const char* nl = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(limit - p)));
    if (nl == nullptr) {
      // The line spans this whole slice too; carryOffset still names where it began.
      s->carry.append(p, limit);
      p = limit;
    } else {
      s->carry.append(p, nl + 1);
      if (!scanRegion(s, s->carry.data(), s->carry.data() + s->carry.size(), s->carryOffset)) return false;
      s->carry.clear();
      p = nl + 1;
    }
  }
  if (s->carry.empty() && p < limit) {
    const char* end = completeLinesEnd(p, limit);
    if (!scanRegion(s, p, end, offsetOf(p))) return false;
    // With s->offset 100 and the slice "1\n2\n34", "34" is carried with carryOffset 104. If "5\n"
    // follows, "345\n" is scanned as one line at 104.
    s->carry.assign(end, limit);
    s->carryOffset = offsetOf(end);
  }
  s->offset += size;
  // A last line without its newline never reaches scanLines; it is handed to cutOffLine with its
  // number.
  if (lastOfPart && !s->carry.empty()) {
    cutOffLine(s->carry.data(), s->carry.data() + s->carry.size(), s->lineNo, &s->scan);
    s->carry.clear();
  }
  return true;
}

bool finishStream(Stream* stream) {
  if (stream->failed) return false;
  if (!endScan(stream->request, &stream->scan, &stream->error)) {
    stream->failed = true;
    stream->failedPart = stream->part;
    return false;
  }
  return true;
}

// `partSizes` is indexed by part in the order read. With entry times 0, 10, 20, 30 and a window
// from 15 to 25, reading starts at entry 1 and stops at entry 3. Entry times equal to either edge
// don't narrow the range, because neighbouring lines may share that time.
bool windowSlices(const Stream& whole, const std::vector<uint64_t>& partSizes, int64_t fromMicros,
                  int64_t toMicros, int columns, size_t* entry, std::vector<Slice>* slices) {
  const Scan& scan = whole.scan;
  const int64_t span = scan.axisToMicros - scan.axisFromMicros;
  // Wide enough that each pixel column holds a fine column or more.
  if (whole.index.empty() ||
      static_cast<double>(toMicros - fromMicros) * FineColumns >= static_cast<double>(columns) * span) {
    return false;
  }
  const std::vector<IndexEntry>& index = whole.index;
  // From the last entry every line before which lies before the window, to the first after
  // which every line lies after it.
  size_t first = 0;
  while (first + 1 < index.size() && index[first + 1].micros < fromMicros) ++first;
  size_t last = first;
  while (last < index.size() && index[last].micros <= toMicros) ++last;
  // No further than the whole pass read (all of it, unless it was stopped).
  const int endPart = last < index.size() ? index[last].part : whole.part;
  slices->clear();
  for (int p = index[first].part; p <= endPart; ++p) {
    uint64_t to = last < index.size() && p == endPart ? index[last].offset : partSizes[p];
    // The part the whole pass was in may have been read partly, so its slice stops at the bytes
    // handed over.
    if (p == whole.part) to = std::min(to, whole.offset);
    Slice slice{p, p == index[first].part ? index[first].offset : 0, to,
                p == index[first].part ? index[first].lineNo : 1};
    if (slice.to > slice.from || slice.from == 0) slices->push_back(slice);
  }
  *entry = first;
  return true;
}

Scan drawnFromFine(Scan* fine, int64_t fromMicros, int64_t toMicros, int columns, bool whole) {
  // Everything but the fine columns, the events' (and, for a window, the spans and marks) copied.
  std::vector<Column> values[RecordingChannels], rates[RecordingChannels];
  std::vector<uint8_t> held, holds, catchUps, checks;
  std::vector<uint32_t> merged;
  std::vector<Span> spans;
  std::vector<Mark> marks;
  const auto lend = [&]() {
    for (int c = 0; c < RecordingChannels; ++c) {
      values[c].swap(fine->channel[c].columns);
      rates[c].swap(fine->channel[c].perSecondColumns);
    }
    held.swap(fine->heldColumns);
    holds.swap(fine->events.holdColumns);
    catchUps.swap(fine->events.catchUpColumns);
    checks.swap(fine->events.clockCheckColumns);
    merged.swap(fine->events.mergedColumns);
    if (!whole) {
      spans.swap(fine->spans);
      marks.swap(fine->marks);
    }
  };
  // The first call swaps the large vectors into the locals, so the copy takes empty ones; the
  // second swaps them back. The calls must stay paired around the copy.
  lend();
  Scan out = *fine;
  lend();
  out.columns = columns;
  out.axisFromMicros = fromMicros;
  out.axisToMicros = toMicros;
  out.heldColumns.assign(columns, 0);
  // The recorded events' marks by column too: endScan marks a hold or catch-up still open on
  // them, on the drawn columns.
  RecordedEvents& events = out.events;
  const RecordedEvents& fineEvents = fine->events;
  // An empty vector stays empty, since the picture tells by that whether there are merged waits to
  // draw.
  if (!fineEvents.holdColumns.empty()) events.holdColumns.assign(columns, 0);
  if (!fineEvents.catchUpColumns.empty()) events.catchUpColumns.assign(columns, 0);
  if (!fineEvents.clockCheckColumns.empty()) events.clockCheckColumns.assign(columns, 0);
  if (!fineEvents.mergedColumns.empty()) events.mergedColumns.assign(columns, 0);
  const int64_t fineFrom = fine->axisFromMicros, fineTo = fine->axisToMicros;
  for (int c = 0; c < RecordingChannels; ++c) {
    ChannelScan& ch = out.channel[c];
    const ChannelScan& in = fine->channel[c];
    if (in.values == 0) continue;
    ch.columns.assign(columns, Column{});
    ch.perSecondColumns.assign(columns, Column{});
    ch.heldBefore = false;
  }
  for (int i = 0; i < fine->columns; ++i) {
    const int64_t start = columnStart(i, fineFrom, fineTo, fine->columns);
    const int64_t end = columnStart(i + 1, fineFrom, fineTo, fine->columns);
    if (end <= fromMicros) {
      // Before the window: the last value there holds into it.
      for (int c = 0; c < RecordingChannels; ++c) {
        const ChannelScan& in = fine->channel[c];
        if (in.values == 0 || in.columns[i].count == 0 || whole) continue;
        out.channel[c].heldBefore = true;
        // Columns run in time order, so the latest value before the window is the one that
        // remains.
        out.channel[c].before = in.columns[i].last;
      }
      continue;
    }
    if (start > toMicros) break;
    // A fine column straddling the left edge is placed as if it began there: 200 to 300 in a
    // window from 250 goes where 250 falls.
    const int j = columnOf(std::max(start, fromMicros), fromMicros, toMicros, columns);
    for (int c = 0; c < RecordingChannels; ++c) {
      const ChannelScan& in = fine->channel[c];
      if (in.values == 0) continue;
      mergeColumn(&out.channel[c].columns[j], in.columns[i]);
      mergeColumn(&out.channel[c].perSecondColumns[j], in.perSecondColumns[i]);
    }
    if (fine->heldColumns[i]) out.heldColumns[j] = 1;
    const auto mark = [i, j](const std::vector<uint8_t>& in, std::vector<uint8_t>* drawn) {
      if (!in.empty() && in[i]) (*drawn)[j] = 1;
    };
    mark(fineEvents.holdColumns, &events.holdColumns);
    mark(fineEvents.catchUpColumns, &events.catchUpColumns);
    mark(fineEvents.clockCheckColumns, &events.clockCheckColumns);
    // Counts add up, where the marks above are just set: fine columns with 3 and 4 give 7.
    if (!fineEvents.mergedColumns.empty()) events.mergedColumns[j] += fineEvents.mergedColumns[i];
  }
  if (whole) return out;
  // A window's panels span its own values.
  for (int c = 0; c < RecordingChannels; ++c) {
    ChannelScan& ch = out.channel[c];
    if (fine->channel[c].values == 0) continue;
    // The copied totals are the whole recording's, so they are rebuilt from the drawn columns. A
    // fine column straddling an edge counts in full.
    ch.values = 0;
    ch.anyFinite = false;
    ch.posInf = ch.negInf = ch.nan = 0;
    for (const Column& col : ch.columns) {
      ch.values += col.count;
      ch.posInf += col.posInf;
      ch.negInf += col.negInf;
      ch.nan += col.nan;
      if (!col.anyFinite) continue;
      // The anyFinite test makes the first finite column replace the copied limit: with -50 copied
      // and columns of 3 and 1, the minimum becomes 3, then 1.
      if (!ch.anyFinite || col.minFinite < ch.minFinite) ch.minFinite = col.minFinite;
      if (!ch.anyFinite || col.maxFinite > ch.maxFinite) ch.maxFinite = col.maxFinite;
      ch.anyFinite = true;
    }
  }
  return out;
}
