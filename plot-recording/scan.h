// The one pass over a recording: checks every line it reads and gathers, for the chosen
// channels and time window, the counts of the summary and the pixel columns of the picture.
// A run the library wrote in parts is one recording: its parts, in order, are one pass.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "mapped_file.h"
#include "recording.h"

struct ScanRequest {
  bool hasFrom, hasTo;
  int64_t fromMicros, toMicros;
  unsigned channelMask;  // bit c set: channel c is looked at
  int columns;           // pixel columns of the time axis, at least 1
};

// False with `error` set ("line 12: ..." or what is wrong with the whole file) when the
// recording cannot be read. Lines after the window's end are not read.
bool scanRecording(const MappedFile& file, const ScanRequest& request, Scan* scan,
                   std::string* error);

// The same pass over the parts of a run: beginScan with the first time of the first part and
// the last of the last (timesOfRecording; they set the picture's axis), scanPart for each part
// in order (false with `error` for that part: its line numbers count in it), endScan after the
// last. Each part is looked at only while scanPart reads it.
void beginScan(const ScanRequest& request, int64_t firstMicros, int64_t lastMicros, Scan* scan);
bool scanPart(const MappedFile& file, const ScanRequest& request, Scan* scan, std::string* error);
bool endScan(const ScanRequest& request, Scan* scan, std::string* error);
// scanPart for a reader that gets a part in slices (the viewer page): the bytes the part begins
// with that are no line of it (a byte-order mark, the header), from a first slice that holds its
// first line whole; then scanLines for each run of complete lines in order, `lineNo` the number
// of the first and then of the next; at the part's end, cutOffLine with what follows its last
// end of line (nothing: `cut` == `limit`). scanPart counts the part (scan->parts); a reader in
// slices counts it itself, before its first scanLines.
size_t partHeadBytes(const char* data, size_t size);
bool scanLines(const char* data, const char* end, const ScanRequest& request, Scan* scan,
               uint64_t* lineNo, std::string* error);
void cutOffLine(const char* cut, const char* limit, uint64_t lineNo, Scan* scan);
// The lines of a part after its head, as scanPart reads them: its complete lines from `data` to
// `end`, the first numbered `lineNo`, and what follows them up to `limit` (a line cut off).
// False with `error` for an empty file.
struct PartLines {
  const char* data;
  const char* end;
  const char* limit;
  uint64_t lineNo;
};
bool partLinesOf(const MappedFile& file, PartLines* lines, std::string* error);

// The pass in pieces (scan_pieces.h). A piece is scanned by scanLines from a Scan that
// beginPiece set up after `scan`, the pass so far, with `deferred` set, and line numbers from 0.
// pieceJoins: whether joinPiece gives what the pass would have given reading on (else the piece
// is scanned again in order, as the pass); not when the piece began a channel the pass played,
// nor when its lines from `data` to `end` begin before the pass's last time. joinPiece: `piece`,
// whose lines end at `end`, joined to the pass, `lineNo` the number of its first line; false
// with `error` for a line of the library's own that does not fit its kind.
void beginPiece(const Scan& scan, Scan* piece);
bool pieceJoins(const Scan& scan, const Scan& piece, const char* data, const char* end);
bool joinPiece(const ScanRequest& request, Scan* scan, Scan* piece, const char* end,
               uint64_t lineNo, std::string* error);
// The time of the first line from `data` to `end` that carries one.
bool firstTimeOfLines(const char* data, const char* end, int64_t* micros);

// Where the complete lines from `begin` up to `limit` end (after the last '\n').
const char* completeLinesEnd(const char* begin, const char* limit);
// The first and last times a recording's lines carry; false when none carries one.
bool timesOfRecording(const MappedFile& file, int64_t* firstMicros, int64_t* lastMicros);

// The warning for a recording whose last line was cut off (scan.truncatedLast).
std::string truncatedMessage(const Scan& scan);
