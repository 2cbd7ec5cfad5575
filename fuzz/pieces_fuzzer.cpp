// plot-recording's pass in pieces on three threads against its one pass in order, on the same
// recording with the same options (a time window left out: the pass in pieces is for the whole
// recording): the same error, the same summary, the same pixel columns of every channel, step
// rate, hold and library line. The pieces are a few bytes long ("--piece-bytes N" on the
// leading line, else from the input's size), so that their edges fall everywhere.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_options.h"
#include "failure.h"
#include "leading_line.h"
#include "picture.h"
#include "scan.h"
#include "scan_pieces.h"
#include "summary.h"

namespace {

bool sameColumns(const std::vector<Column>& a, const std::vector<Column>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const Column& x = a[i];
    const Column& y = b[i];
    if (x.count != y.count || x.posInf != y.posInf || x.negInf != y.negInf || x.nan != y.nan ||
        x.anyFinite != y.anyFinite) {
      return false;
    }
    if (x.count == 0) continue;
    const bool lastSame = x.last == y.last || (x.last != x.last && y.last != y.last);
    if (!lastSame || (x.anyFinite && (x.minFinite != y.minFinite || x.maxFinite != y.maxFinite))) {
      return false;
    }
  }
  return true;
}

struct Pass {
  bool scanned;
  std::string error, summary;
  Scan scan;
};

Pass passOver(const MappedFile& file, const ScanRequest& request, const Pieces& pieces) {
  Pass pass{};
  int64_t first = 0, last = 0;
  timesOfRecording(file, &first, &last);
  beginScan(request, first, last, &pass.scan);
  pass.scanned = scanPartInPieces(file, request, pieces, &pass.scan, &pass.error) &&
                 endScan(request, &pass.scan, &pass.error);
  if (pass.scan.truncatedLast) pass.error += truncatedMessage(pass.scan);
  if (pass.scanned) pass.summary = formatSummary(pass.scan, summarize(pass.scan));
  return pass;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words = takeLeadingArguments(&data, &size);
  Pieces pieces{3, 1 + size % 61};
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] != "--piece-bytes") continue;
    pieces.pieceBytes = static_cast<size_t>(std::strtoull(words[i + 1].c_str(), nullptr, 10));
    words.erase(words.begin() + static_cast<long>(i), words.begin() + static_cast<long>(i) + 2);
    break;
  }
  Options options;
  if (!commandOptions(words, &options)) return 0;

  const MappedFile file{size == 0 ? nullptr : reinterpret_cast<const char*>(data), size};
  const ScanRequest request{false, false, 0, 0, options.channelMask, PictureColumns};
  const Pass inOrder = passOver(file, request, Pieces{1, 0});
  const Pass inPieces = passOver(file, request, pieces);
  FUZZ_CHECK(inOrder.scanned == inPieces.scanned && inOrder.error == inPieces.error,
             "in order: %d \"%s\"; in pieces of %zu bytes: %d \"%s\"", inOrder.scanned,
             inOrder.error.c_str(), pieces.pieceBytes, inPieces.scanned, inPieces.error.c_str());
  if (!inOrder.scanned) return 0;
  FUZZ_CHECK(inOrder.summary == inPieces.summary, "in order:\n%s\nin pieces of %zu bytes:\n%s",
             inOrder.summary.c_str(), pieces.pieceBytes, inPieces.summary.c_str());
  const Scan& a = inOrder.scan;
  const Scan& b = inPieces.scan;
  for (int c = 0; c < RecordingChannels; ++c) {
    FUZZ_CHECK(sameColumns(a.channel[c].columns, b.channel[c].columns), "channel %d's columns", c);
    FUZZ_CHECK(sameColumns(a.channel[c].perSecondColumns, b.channel[c].perSecondColumns),
               "channel %d's steps per second", c);
    FUZZ_CHECK(a.channel[c].lastPerSecond == b.channel[c].lastPerSecond &&
               a.channel[c].window == b.channel[c].window, "channel %d's last window", c);
  }
  FUZZ_CHECK(a.heldColumns == b.heldColumns, "the holds' columns");
  const RecordedEvents& x = a.events;
  const RecordedEvents& y = b.events;
  FUZZ_CHECK(x.holdColumns == y.holdColumns && x.catchUpColumns == y.catchUpColumns &&
             x.clockCheckColumns == y.clockCheckColumns && x.mergedColumns == y.mergedColumns,
             "the library's lines' columns");
  FUZZ_CHECK(a.spans.size() == b.spans.size() && a.marks.size() == b.marks.size(),
             "spans %zu and %zu, marks %zu and %zu", a.spans.size(), b.spans.size(),
             a.marks.size(), b.marks.size());
  return 0;
}
