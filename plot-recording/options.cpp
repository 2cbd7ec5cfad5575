/*
 * Turns the argument list into an Options value or one error message. A first pass looks just for
 * a request for help or the version, which wins over mistakes elsewhere on the line; a second
 * reads the options and up to two file names, in any order. Checks that need the whole line, and
 * the default picture name, come last. Times are kept as whole microseconds and channels as a bit
 * mask.
 */
#include "options.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "recording.h"

const char Usage[] =
    "usage: plot-recording [--summary] [--run] [--from S] [--to S] [--channels LIST]\n"
    "                      [--script FILE] REC.csv [OUT.png]\n"
    "       plot-recording --help | --version\n"
    "  REC.csv          a recording of the simulated board (QOR_SIM_CSV): time_s,channel,value\n"
    "  OUT.png          the picture (default: REC.png beside the recording)\n"
    "  --summary        print the summary only, draw nothing\n"
    "  --run            REC.csv is one part of a run the library wrote in parts: read every\n"
    "                   part of that run kept beside it, in order, as one recording\n"
    "  --from, --to S   the time window, in seconds of the recording\n"
    "  --channels LIST  channels to look at, for example 0,3,5 or 0-3 (default: all)\n"
    "  --script FILE    keep the gnuplot script that draws the picture, with its data, in FILE\n"
    "  --help           print this usage; --version: the version\n";

namespace {

// The whole text must be a number, so "5s" fails; "2.5" gives 2500000.
bool parseSeconds(const char* text, int64_t* micros) {
  char* end = nullptr;
  const double s = std::strtod(text, &end);
  // A nan would pass both comparisons, so isfinite is needed. The upper bound keeps the product
  // within what llround can return.
  if (end == text || *end != '\0' || !std::isfinite(s) || s < 0 || s > LatestSeconds) return false;
  *micros = std::llround(s * 1e6);
  return true;
}

// "0,3,5", "0-3" or a mix; each channel from 0 to 7.
bool parseChannels(const char* text, unsigned* mask) {
  *mask = 0;
  const char* p = text;
  // Each turn takes one digit or range, then the end or a comma. "0-3,5" sets bits 0 to 3 and bit
  // 5, 0x2f; an empty list or a trailing comma fails at the digit test.
  while (true) {
    if (*p < '0' || *p > '7') return false;
    const int first = *p++ - '0';
    int last = first;
    if (*p == '-') {
      ++p;
      if (*p < '0' || *p > '7' || *p - '0' < first) return false;
      last = *p++ - '0';
    }
    for (int c = first; c <= last; ++c) *mask |= 1u << c;
    if (*p == '\0') return true;
    if (*p++ != ',') return false;
  }
}

}  // namespace

bool parseOptions(int argc, char** argv, Options* options, std::string* error) {
  *options = Options{};
  options->channelMask = 0xff;
  int positional = 0;
  auto needsValue = [](const char* arg) {
    return strcmp(arg, "--from") == 0 || strcmp(arg, "--to") == 0 ||
           strcmp(arg, "--channels") == 0 || strcmp(arg, "--script") == 0;
  };
  // Asked for the usage or the version: whatever else the line holds is not looked at.
  for (int i = 1; i < argc; ++i) {
    // The value is skipped, so --script --help names a file "--help" and does not ask for the
    // usage.
    if (needsValue(argv[i])) {
      ++i;
    } else if (strcmp(argv[i], "--help") == 0) {
      options->help = true;
      return true;
    } else if (strcmp(argv[i], "--version") == 0) {
      options->version = true;
      return true;
    }
  }
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const bool takesValue = needsValue(arg);
    // Past this check, argv[++i] in the branches below is an existing argument.
    if (takesValue && i + 1 == argc) {
      *error = std::string(arg) + " needs a value";
      return false;
    }
    if (strcmp(arg, "--summary") == 0) {
      options->summaryOnly = true;
    } else if (strcmp(arg, "--run") == 0) {
      options->wholeRun = true;
    } else if (strcmp(arg, "--from") == 0) {
      options->hasFrom = parseSeconds(argv[++i], &options->fromMicros);
      if (!options->hasFrom) {
        *error = std::string("--from: not a time in seconds: ") + argv[i];
        return false;
      }
    } else if (strcmp(arg, "--to") == 0) {
      options->hasTo = parseSeconds(argv[++i], &options->toMicros);
      if (!options->hasTo) {
        *error = std::string("--to: not a time in seconds: ") + argv[i];
        return false;
      }
    } else if (strcmp(arg, "--channels") == 0) {
      if (!parseChannels(argv[++i], &options->channelMask)) {
        *error = std::string("--channels: not a list of channels 0 to 7: ") + argv[i];
        return false;
      }
    } else if (strcmp(arg, "--script") == 0) {
      options->script = argv[++i];
    } else if (arg[0] == '-' && arg[1] != '\0') {
      *error = std::string("unknown option ") + arg;
      return false;
    } else if (positional == 0) {
      // A lone "-" also counts as a file name, since the unknown-option test wants a character
      // after the dash.
      options->recording = arg;
      ++positional;
    } else if (positional == 1) {
      options->picture = arg;
      ++positional;
    } else {
      *error = "too many arguments";
      return false;
    }
  }
  if (positional == 0) {
    *error = "no recording given";
    return false;
  }
  // Compared after rounding to microseconds: 1.0000001 and 1.0000002 both become 1000000 and are
  // refused as an empty window.
  if (options->hasFrom && options->hasTo && options->toMicros <= options->fromMicros) {
    *error = "--to must come after --from";
    return false;
  }
  if (options->picture.empty()) {
    std::string base = options->recording;
    const size_t n = base.size();
    // Both "run.csv" and "run" lead to "run.png"; the length test keeps n - 4 from wrapping below
    // zero.
    if (n >= 4 && base.compare(n - 4, 4, ".csv") == 0) base.resize(n - 4);
    options->picture = base + ".png";
  }
  return true;
}
