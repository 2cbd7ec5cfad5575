// The one pass over a recording: checks every line it reads and gathers, for the chosen
// channels and time window, the counts of the summary and the pixel columns of the picture.
#pragma once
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

// The warning for a recording whose last line was cut off (scan.truncatedLast).
std::string truncatedMessage(const Scan& scan);
