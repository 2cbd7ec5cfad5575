// The viewer page's module (plot-recording/page/module.cpp) built natively, with the number
// path its build chooses, called as the page calls it: the recording copied into the module's
// buffer, the whole recording read at the plot's width, then a window inside it read as a zoom
// asks it. The leading "--" line gives "--columns N" (the plot's width in pixel columns, which
// the page passes unbounded) and "--from US --to US" (the window, in microseconds). Every
// answer must be one JSON text, as JSON.parse takes it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "failure.h"
#include "json_text.h"
#include "leading_line.h"
#include "picture.h"

// The module's calls as viewer.js makes them for a recording of one part copied whole.
extern "C" char* viewerBuffer(int part, double size);
extern "C" const char* viewerRead(int count, int hasFrom, double fromMicros, int hasTo,
                                  double toMicros, unsigned channelMask, int columns);

namespace {

// Wider than any screen: a zoomed-out window on a wide display, and beyond.
constexpr long MaxColumns = 40000;
// The page's shortest window and its channel mask (viewer.js).
constexpr int64_t MinWindowMicros = 1000;
constexpr unsigned AllChannels = 0xff;

struct Request {
  int columns = PictureColumns;
  bool hasWindow = false;
  int64_t from = 0, to = 0;
};

Request requestOf(const std::vector<std::string>& words) {
  Request r;
  for (size_t i = 0; i + 1 < words.size(); i += 2) {
    const long long n = std::strtoll(words[i + 1].c_str(), nullptr, 10);
    if (words[i] == "--columns") r.columns = static_cast<int>(std::clamp<long long>(n, 1, MaxColumns));
    // The page asks only for windows on a recording's axis.
    const int64_t micros = std::clamp<long long>(n, 0, LatestMicros);
    if (words[i] == "--from") r.from = micros, r.hasWindow = true;
    if (words[i] == "--to") r.to = micros, r.hasWindow = true;
  }
  return r;
}

const char* checkedRead(bool hasWindow, int64_t from, int64_t to, int columns) {
  const char* answer = viewerRead(1, hasWindow, static_cast<double>(from), hasWindow,
                                  static_cast<double>(to), AllChannels, columns);
  FUZZ_CHECK(isJsonText(answer), "not JSON: %.300s", answer);
  return answer;
}

// The answer's axis, as the page takes it; false for an answer with an error.
bool axisOf(const char* answer, int64_t* from, int64_t* to) {
  const char* axis = std::strstr(answer, "\"axis\":{\"from\":");
  if (std::strncmp(answer, "{\"warning\":", 11) != 0 || std::strstr(answer, ",\"error\":null,") == nullptr ||
      axis == nullptr) {
    return false;
  }
  long long f = 0, t = 0;
  FUZZ_CHECK(std::sscanf(axis, "\"axis\":{\"from\":%lld,\"to\":%lld", &f, &t) == 2, "%.200s", axis);
  *from = f;
  *to = t;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Request request = requestOf(takeLeadingArguments(&data, &size));
  char* buffer = viewerBuffer(0, static_cast<double>(size));
  FUZZ_CHECK(buffer != nullptr, "no buffer for %zu bytes", size);
  if (size != 0) std::memcpy(buffer, data, size);
  int64_t axisFrom, axisTo;
  if (!axisOf(checkedRead(false, 0, 0, request.columns), &axisFrom, &axisTo)) return 0;
  FUZZ_CHECK(axisFrom < axisTo, "axis %lld to %lld", static_cast<long long>(axisFrom),
             static_cast<long long>(axisTo));
  if (!request.hasWindow) return 0;
  // The window as the page keeps it: at least its shortest, at most the whole, inside the axis.
  int64_t span = std::min(std::max(MinWindowMicros, request.to - request.from), axisTo - axisFrom);
  const int64_t from = std::min(std::max(request.from, axisFrom), axisTo - span);
  checkedRead(true, from, from + span, request.columns);
  return 0;
}
