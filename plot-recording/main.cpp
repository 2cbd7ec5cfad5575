// plot-recording: the summary and the picture of a recording of the simulated board.
// Exit status: 0 drawn (a truncated last line is only reported), or the usage or version
// printed; 1 bad input or drawing failed, 2 bad arguments.
#include <cstdio>

#include "mapped_file.h"
#include "options.h"
#include "picture.h"
#include "scan.h"
#include "summary.h"

namespace {

std::string baseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string failLine(const std::string& recording, const std::string& what) {
  return "plot-recording: " + recording + ": " + what + "\n";
}

int fail(const std::string& recording, const std::string& what) {
  fputs(failLine(recording, what).c_str(), stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!parseOptions(argc, argv, &options, &error)) {
    fprintf(stderr, "plot-recording: %s\n%s", error.c_str(), Usage);
    return 2;
  }
  if (options.help) {
    fputs(Usage, stdout);
    return 0;
  }
  if (options.version) {
    printf("plot-recording %s\n", QOR_VERSION);
    return 0;
  }
  MappedFile file;
  if (!mapFile(options.recording.c_str(), &file, &error)) {
    return fail(options.recording, "cannot read: " + error);
  }
  exitIfShrinking(file, failLine(options.recording, "changed while being read (it shrank: "
                                 "a new run writing it?)"), 1);
  ScanRequest request{options.hasFrom, options.hasTo, options.fromMicros, options.toMicros,
                      options.channelMask, PictureColumns};
  Scan scan{};
  const bool scanned = scanRecording(file, request, &scan, &error);
  unmapFile(&file);
  if (scan.truncatedLast) {
    fprintf(stderr, "plot-recording: %s: %s\n", options.recording.c_str(),
            truncatedMessage(scan).c_str());
  }
  if (!scanned) return fail(options.recording, error);

  const Summary summary = summarize(scan);
  fputs(formatSummary(scan, summary).c_str(), stdout);
  if (options.summaryOnly) return 0;
  fflush(stdout);
  if (!drawPicture(scan, summary, baseName(options.recording), options.picture, options.script,
                   &error)) {
    return fail(options.recording, error);
  }
  printf("picture: %s\n", options.picture.c_str());
  return 0;
}
