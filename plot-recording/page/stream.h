// The reader of a recording handed over in slices (the viewer page reads the file with
// File.slice, never whole): the one pass of scan.h over slices of complete lines, with what a
// line cut by a slice's end carries into the next. The pass over the whole recording keeps its
// pixel columns at a fine resolution (FineColumns), from which any window at least that wide is
// drawn without reading again, and every IndexBytes of each part where a line begins, with the
// state the pass had there: a narrower window reads again only the slices between two such
// places. What it keeps is bounded whatever the recording's size: the fine columns, one index
// entry per IndexBytes, one slice.
// Runs on the page's one thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "../scan.h"

// The fuzz build makes both small, so that a short recording has an index and windows read
// again (fuzz/CMakeLists.txt).
#ifndef QOR_PAGE_FINE_COLUMNS
#define QOR_PAGE_FINE_COLUMNS 65536
#endif
#ifndef QOR_PAGE_INDEX_BYTES
#define QOR_PAGE_INDEX_BYTES (1 << 20)
#endif
constexpr int FineColumns = QOR_PAGE_FINE_COLUMNS;
constexpr uint64_t IndexBytes = QOR_PAGE_INDEX_BYTES;

// Where a line begins in a part, and the pass's state before it.
struct IndexEntry {
  int part;
  uint64_t offset;
  uint64_t lineNo;
  int64_t micros;  // the time of the line before: every line from here on is at least as late
  bool has[RecordingChannels];
  double last[RecordingChannels];
  bool holdOn;
  int32_t level;
};

struct Stream {
  ScanRequest request;
  Scan scan;
  bool indexing;  // the whole recording's pass
  std::vector<IndexEntry> index;
  // The part being read: its number in the order read, bytes handed over so far, the line
  // begun at the end of the last slice, and whether the lines it begins with are still ahead.
  int part;
  uint64_t offset;
  uint64_t lineNo;
  bool atHead;
  std::string carry;
  uint64_t carryOffset;  // where in the part the carried line begins
  uint64_t nextEntry;
  bool failed;
  int failedPart;
  std::string error;
};

// The whole recording's pass, on an axis from `firstMicros` to `lastMicros`.
void beginWholeStream(Stream* stream, int64_t firstMicros, int64_t lastMicros);
// A window's pass from index entry `entry` of `whole` on, in `columns` pixel columns.
void beginWindowStream(Stream* stream, const Stream& whole, size_t entry, int64_t fromMicros,
                       int64_t toMicros, int columns);
// The part `part` (in the order read) from `offset` on (0: its beginning; else an index
// entry's offset, `lineNo` that entry's).
void streamPartAt(Stream* stream, int part, uint64_t offset, uint64_t lineNo);
// The next `size` bytes of the part; `lastOfPart`: they end it. False once the pass failed
// (stream->error, stream->failedPart).
bool streamSlice(Stream* stream, const char* data, size_t size, bool lastOfPart);
// After the last slice: false with stream->error as endScan gives it.
bool finishStream(Stream* stream);

// The slices a window needs: from index entry `*entry`, each [part, from, to) of the parts.
struct Slice {
  int part;
  uint64_t from, to;
  uint64_t lineNo;
};
// False when the window is drawn from the fine columns instead (wide enough for them).
bool windowSlices(const Stream& whole, const std::vector<uint64_t>& partSizes, int64_t fromMicros,
                  int64_t toMicros, int columns, size_t* entry, std::vector<Slice>* slices);

// The whole recording's pass (so far) drawn on `columns` pixel columns from `fromMicros` to
// `toMicros`, from its fine columns: what a pass of that window would draw, each fine column
// in the pixel column it begins in. `whole` with its spans (the whole window), or without them.
// The fine columns are lent out and given back: `fine` is as it was after the call.
Scan drawnFromFine(Scan* fine, int64_t fromMicros, int64_t toMicros, int columns, bool whole);
