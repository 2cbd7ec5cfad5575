// plot-recording's reader and summary as the command runs them: its options (an input's
// leading "--" line), the one pass over the recording at the picture's width, the summary and
// the messages it prints. Beyond the sanitizers, what every recording read must give: each
// value counted once and in one pixel column, every value on the time axis, no time held or
// caught up below zero.
#include <cstdint>
#include <string>
#include <vector>

#include "command_options.h"
#include "failure.h"
#include "leading_line.h"
#include "picture.h"
#include "scan.h"
#include "summary.h"

namespace {

void checkScan(const Scan& scan, const Summary& summary) {
  uint64_t values = 0;
  for (int c = 0; c < RecordingChannels; ++c) {
    const ChannelScan& ch = scan.channel[c];
    values += ch.values;
    if (ch.values == 0) continue;
    uint64_t inColumns = 0;
    for (const Column& col : ch.columns) inColumns += col.count;
    FUZZ_CHECK(inColumns == ch.values, "channel %d: %llu values, %llu in its columns", c,
               static_cast<unsigned long long>(ch.values), static_cast<unsigned long long>(inColumns));
    FUZZ_CHECK(ch.firstMicros <= ch.lastMicros, "channel %d", c);
  }
  FUZZ_CHECK(values == scan.values, "%llu values by channel, %llu in all",
             static_cast<unsigned long long>(values), static_cast<unsigned long long>(scan.values));
  FUZZ_CHECK(scan.axisFromMicros < scan.axisToMicros, "axis %lld to %lld",
             static_cast<long long>(scan.axisFromMicros), static_cast<long long>(scan.axisToMicros));
  FUZZ_CHECK(scan.axisFromMicros <= scan.firstMicros && scan.lastMicros <= scan.axisToMicros,
             "values from %lld to %lld us drawn on an axis from %lld to %lld us",
             static_cast<long long>(scan.firstMicros), static_cast<long long>(scan.lastMicros),
             static_cast<long long>(scan.axisFromMicros), static_cast<long long>(scan.axisToMicros));
  FUZZ_CHECK(scan.heldMicros >= 0, "%lld us held", static_cast<long long>(scan.heldMicros));
  FUZZ_CHECK(scan.events.heldMicros >= 0 && scan.events.catchUpMicros >= 0,
             "recorded holds %lld us, catch-up %lld us", static_cast<long long>(scan.events.heldMicros),
             static_cast<long long>(scan.events.catchUpMicros));
  FUZZ_CHECK(summary.heldSeconds >= 0, "%f s held", summary.heldSeconds);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Options options;
  if (!commandOptions(takeLeadingArguments(&data, &size), &options)) return 0;
  std::string error;

  // As mapFile gives it: no mapping for an empty file.
  const MappedFile file{size == 0 ? nullptr : reinterpret_cast<const char*>(data), size};
  const ScanRequest request{options.hasFrom, options.hasTo, options.fromMicros, options.toMicros,
                            options.channelMask, PictureColumns};
  Scan scan{};
  const bool scanned = scanRecording(file, request, &scan, &error);
  if (scan.truncatedLast) error += truncatedMessage(scan);
  if (!scanned) return 0;
  const Summary summary = summarize(scan);
  const std::string text = formatSummary(scan, summary);
  FUZZ_CHECK(!text.empty(), "no summary");
  checkScan(scan, summary);
  return 0;
}
