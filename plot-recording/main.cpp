// plot-recording: the summary and the picture of a recording of the simulated board.
// Exit status: 0 drawn (a truncated last line is only reported), or the usage or version
// printed; 1 bad input or drawing failed, 2 bad arguments.
#include <cstdio>
#include <string>
#include <vector>

#include "mapped_file.h"
#include "options.h"
#include "picture.h"
#include "run_parts.h"
#include "scan.h"
#include "scan_pieces.h"
#include "summary.h"

namespace {

std::string baseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string failLine(const std::string& recording, const std::string& what) {
  return "plot-recording: " + recording + ": " + what + "\n";
}

// Built before the reading starts: the SIGBUS handler can only write out text that is ready.
std::string shrankLine(const std::string& recording) {
  return failLine(recording, "changed while being read (it shrank: a new run writing it?)");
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
  const std::vector<std::string> parts =
      options.wholeRun ? runParts(options.recording) : std::vector<std::string>{options.recording};
  ScanRequest request{options.hasFrom, options.hasTo, options.fromMicros, options.toMicros,
                      options.channelMask, PictureColumns};
  Scan scan{};
  // The axis runs from the first time of the first part to the last of the last.
  int64_t first = 0, last = 0, unused = 0;
  // With one part both turns read index 0 and store the same times again. With more, the last
  // part's first time goes to unused, so that first keeps the start of the run.
  for (size_t i : {size_t{0}, parts.size() - 1}) {
    MappedFile file;
    if (!mapFile(parts[i].c_str(), &file, &error)) return fail(parts[i], "cannot read: " + error);
    // Set once the file is mapped and before its first read, since the handler needs the mapping's
    // address range.
    exitIfShrinking(file, shrankLine(parts[i]), 1);
    timesOfRecording(file, i == 0 ? &first : &unused, &last);
    unmapFile(&file);
  }
  beginScan(request, first, last, &scan);
  const Pieces pieces = piecesFromEnvironment();
  bool scanned = true;
  std::string failed = options.recording;
  // Each part is mapped alone and added to the one scan, in the order of parts, between beginScan
  // and endScan.
  for (const std::string& part : parts) {
    MappedFile file;
    if (!mapFile(part.c_str(), &file, &error)) return fail(part, "cannot read: " + error);
    exitIfShrinking(file, shrankLine(part), 1);
    scanned = scanPartInPieces(file, request, pieces, &scan, &error);
    // Unmapped before the result is looked at, so a failed part also gives back its mapping and
    // the SIGBUS action.
    unmapFile(&file);
    if (!scanned) {
      failed = part;
      break;
    }
  }
  // Runs only when every part was read. A failure here concerns the recording as a whole, so
  // failed still holds the name given on the command line.
  if (scanned) scanned = endScan(request, &scan, &error);
  // Reported before the failure check, so the warning appears even when the scan failed. Alone it
  // leaves the exit status at 0.
  if (scan.truncatedLast) {
    fprintf(stderr, "plot-recording: %s: %s\n", parts[scan.truncatedPart].c_str(),
            truncatedMessage(scan).c_str());
  }
  if (!scanned) return fail(failed, error);
  if (parts.size() > 1) {
    fprintf(stderr, "plot-recording: %s: read as one recording with %zu parts of its run: %s to %s\n",
            options.recording.c_str(), parts.size(), baseName(parts.front()).c_str(),
            baseName(parts.back()).c_str());
  }

  const Summary summary = summarize(scan);
  fputs(formatSummary(scan, summary).c_str(), stdout);
  if (options.summaryOnly) return 0;
  // Empties the stdio buffer so that the summary is out before the drawing starts, and ahead of a
  // drawing error on stderr.
  fflush(stdout);
  if (!drawPicture(scan, summary, baseName(options.recording), options.picture, options.script,
                   &error)) {
    return fail(options.recording, error);
  }
  printf("picture: %s\n", options.picture.c_str());
  return 0;
}
