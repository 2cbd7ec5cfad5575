// The viewer page's module read in slices (plot-recording/page/stream.h), called as viewer.js's
// readInSlices and readWindow call it, against the same bytes copied whole (viewerBuffer and
// viewerRead, as readWhole and read call them). The fuzz build makes the index and the fine
// columns small (fuzz/CMakeLists.txt), so that short recordings have many index entries and
// windows narrow enough to be read again. The leading "--" line: "--columns N" (the plot's
// width), "--slice N" (the page's chunkBytes; by default from the input's size), "--cut N"
// (once for each cut: the recording split into parts at those bytes, a run picked in that
// order), "--from US --to US" (a window, as many as given, each set on screen in turn) and
// "--progress N" (what is read so far asked for after every N slices, as the page does each
// second), "--stop N" (the reading stopped after N slices, as the stop button does) and
// "--abandon N" (each window's reading left after N slices for the same window, as a zoom
// that goes on leaves it).
//
// What must hold: every answer is one JSON text; the answer for the whole recording is the
// text the parts copied whole give, with the part a message names mapped through the order
// read; the pixel columns are compared only where FineColumns is a whole number of them (else
// a fine column may straddle two and is drawn in the one it begins in, as stream.h says); a
// window read again from the slices is the text of the same window read from the parts
// copied whole, but for what the lines before its first slice tell (the summary, the notices,
// the worst moments, the start's date, a line cut off at the end of a part before it: an index
// entry carries none of it, and the page shows them of the whole recording only); a window
// drawn from the fine columns lies on that window.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "failure.h"
#include "json_text.h"
#include "leading_line.h"
#include "page/stream.h"
#include "recording.h"

extern "C" char* viewerBuffer(int part, double size);
extern "C" const char* viewerRead(int count, int hasFrom, double fromMicros, int hasTo,
                                  double toMicros, unsigned channelMask, int columns);
extern "C" char* streamRoom(double size);
extern "C" const char* streamTimes(double size, int tail);
extern "C" void streamBegin(int count, double firstMicros, double lastMicros);
extern "C" void streamPart(int part, double offset, double lineNo, double size);
extern "C" int streamSlice(double size, int last);
extern "C" const char* streamAnswer(int columns);
extern "C" const char* streamWindow(double fromMicros, double toMicros, int columns);
extern "C" const char* streamWindowAnswer();

namespace {

constexpr long MaxColumns = 1000;
constexpr long MaxSlice = 4096;
constexpr size_t MaxParts = 8;
constexpr size_t MaxWindows = 8;
// viewer.js: the head and tail read for a part's times, the shortest window, every channel.
constexpr size_t TimesBytes = 64 << 10;
constexpr int64_t MinWindowMicros = 1000;
constexpr unsigned AllChannels = 0xff;

struct Window {
  int64_t from, to;
};

struct Request {
  int columns = 64;
  size_t slice = 0;
  std::vector<size_t> cuts;
  std::vector<Window> windows;
  int progress = 0;
  int stop = 0;
  int abandon = 0;
};

Request requestOf(const std::vector<std::string>& words, size_t size) {
  Request r;
  int64_t from = 0;
  for (size_t i = 0; i + 1 < words.size(); i += 2) {
    const long long n = std::strtoll(words[i + 1].c_str(), nullptr, 10);
    const int64_t micros = std::clamp<long long>(n, 0, LatestMicros);
    if (words[i] == "--columns") r.columns = static_cast<int>(std::clamp<long long>(n, 1, MaxColumns));
    if (words[i] == "--slice") r.slice = static_cast<size_t>(std::clamp<long long>(n, 1, MaxSlice));
    if (words[i] == "--cut" && r.cuts.size() + 1 < MaxParts) r.cuts.push_back(static_cast<size_t>(std::max(0LL, n)));
    if (words[i] == "--progress") r.progress = static_cast<int>(std::clamp<long long>(n, 0, 1000));
    if (words[i] == "--stop") r.stop = static_cast<int>(std::clamp<long long>(n, 0, 1000000));
    if (words[i] == "--abandon") r.abandon = static_cast<int>(std::clamp<long long>(n, 0, 1000000));
    if (words[i] == "--from") from = micros;
    if (words[i] == "--to" && r.windows.size() < MaxWindows) r.windows.push_back(Window{from, micros});
  }
  // Without one given, a slice of 1 to 97 bytes: the corpus's recordings cut everywhere.
  if (r.slice == 0) r.slice = 1 + size % 97;
  return r;
}

const char* checked(const char* answer, const char* what) {
  FUZZ_CHECK(isJsonText(answer), "%s: not JSON: %.300s", what, answer);
  return answer;
}

// The number after `key` in `text`, if there.
bool numberAfter(const std::string& text, const char* key, long long* n, size_t* at) {
  const size_t k = text.find(key);
  if (k == std::string::npos) return false;
  *at = k + std::strlen(key);
  *n = std::strtoll(text.c_str() + *at, nullptr, 10);
  return true;
}

// The slice path's answer with the parts its messages name (in the order read) as the parts
// copied whole name them (in the order picked).
std::string inPickedOrder(std::string text, const std::vector<int>& order) {
  for (const char* key : {"\"warningPart\":", ",\"part\":"}) {
    long long n;
    size_t at;
    if (!numberAfter(text, key, &n, &at)) continue;
    FUZZ_CHECK(n >= 0 && n < static_cast<long long>(order.size()), "%s%lld of %zu parts", key, n, order.size());
    const size_t end = text.find_first_not_of("0123456789", at);
    text.replace(at, end - at, std::to_string(order[static_cast<size_t>(n)]));
  }
  return text;
}

// The end of the JSON value that begins at `p` (the answers hold no space).
size_t valueEnd(const std::string& text, size_t p) {
  int depth = 0;
  bool inString = false;
  for (; p < text.size(); ++p) {
    const char c = text[p];
    if (inString) {
      if (c == '\\') {
        ++p;
      } else if (c == '"') {
        inString = false;
        if (depth == 0) return p + 1;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      if (--depth <= 0) return depth == 0 ? p + 1 : p;
    } else if (c == ',' && depth == 0) {
      return p;
    }
  }
  return p;
}

// `text` with the value of every `key` (quoted, with its colon) that begins with `opening` (""
// any) left out.
std::string leftOut(const std::string& text, const std::string& key, const char* opening = "") {
  std::string out;
  size_t from = 0;
  for (size_t k; (k = text.find(key, from)) != std::string::npos;) {
    const size_t value = k + key.size();
    out.append(text, from, value - from);
    if (text.compare(value, std::strlen(opening), opening) != 0) {
      from = value;
      continue;
    }
    out.append("null");
    from = valueEnd(text, value);
  }
  out.append(text, from, std::string::npos);
  return out;
}

// The answer's axis, as the page takes it; false for an answer with an error.
bool axisOf(const std::string& answer, int64_t* from, int64_t* to) {
  const size_t axis = answer.find("\"axis\":{\"from\":");
  if (answer.find(",\"error\":null,") == std::string::npos || axis == std::string::npos) return false;
  long long f = 0, t = 0;
  FUZZ_CHECK(std::sscanf(answer.c_str() + axis, "\"axis\":{\"from\":%lld,\"to\":%lld", &f, &t) == 2, "%.200s",
             answer.c_str() + axis);
  *from = f;
  *to = t;
  return true;
}

// The slice in the module's room, as viewer.js's intoRoom puts it there.
void intoRoom(const char* data, size_t size) {
  char* room = streamRoom(static_cast<double>(size));
  FUZZ_CHECK(room != nullptr, "no room for %zu bytes", size);
  if (size != 0) std::memcpy(room, data, size);
}

// "[first,last]" or "null", as JSON.parse gives streamTimes' answer.
bool timesOf(const char* answer, long long* first, long long* last) {
  checked(answer, "streamTimes");
  if (std::strcmp(answer, "null") == 0) return false;
  FUZZ_CHECK(std::sscanf(answer, "[%lld,%lld]", first, last) == 2, "streamTimes: %s", answer);
  return true;
}

struct Part {
  const char* data;
  size_t size;
};

// viewer.js's readInSlices: the parts' times from their heads, the last one's from its tail,
// then each part in the order of its first time, slice by slice. The parts in the order read;
// `read`: the bytes of each (in that order) handed over, `stopped`: the stop came first.
std::vector<int> readInSlices(const std::vector<Part>& parts, const Request& request, std::vector<size_t>* read,
                              bool* stopped) {
  std::vector<long long> firsts(parts.size());
  std::vector<bool> timed(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    const size_t head = std::min(parts[i].size, TimesBytes);
    intoRoom(parts[i].data, head);
    long long last;
    timed[i] = timesOf(streamTimes(static_cast<double>(head), 0), &firsts[i], &last);
    if (!timed[i]) firsts[i] = 0;
  }
  std::vector<int> order;
  for (size_t i = 0; i < parts.size(); ++i) order.push_back(static_cast<int>(i));
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return firsts[a] < firsts[b]; });
  const Part& lastPart = parts[order.back()];
  const size_t tailFrom = lastPart.size > TimesBytes ? lastPart.size - TimesBytes : 0;
  intoRoom(lastPart.data + tailFrom, lastPart.size - tailFrom);
  long long tailFirst, tailLast;
  const bool tail = timesOf(streamTimes(static_cast<double>(lastPart.size - tailFrom), tailFrom > 0),
                            &tailFirst, &tailLast);
  const long long first = timed[order.front()] ? firsts[order.front()] : 0;
  streamBegin(static_cast<int>(parts.size()), static_cast<double>(first),
              static_cast<double>(tail ? tailLast : first));
  int slices = 0;
  read->assign(parts.size(), 0);
  *stopped = false;
  for (size_t part = 0; part < order.size(); ++part) {
    const Part& p = parts[order[part]];
    streamPart(static_cast<int>(part), 0, 1, static_cast<double>(p.size));
    for (size_t offset = 0; offset < p.size || (offset == 0 && p.size == 0); offset += request.slice) {
      const size_t to = std::min(p.size, offset + request.slice);
      if (request.stop != 0 && slices == request.stop) {
        *stopped = true;
        return order;
      }
      intoRoom(p.data + offset, to - offset);
      (*read)[part] = to;
      if (!streamSlice(static_cast<double>(to - offset), to == p.size ? 1 : 0)) return order;
      if (++slices, request.progress != 0 && slices % request.progress == 0) {
        checked(streamAnswer(request.columns), "streamAnswer while reading");
      }
      if (p.size == 0) break;
    }
  }
  return order;
}

// viewer.js's readWindow: true with the answer in `answer` and the part of the first slice (in
// the order read) in `firstPart` when the window was read again from the slices, false when
// drawn from the whole pass's fine columns. No slice beyond the bytes `read` of each part;
// `leaveAfter` slices (0: all), then left without an answer.
bool readWindow(const std::vector<Part>& parts, const std::vector<int>& order, const std::vector<size_t>& read,
                const Request& request, const Window& w, int leaveAfter, std::string* answer, int* firstPart) {
  const std::string plan = checked(
      streamWindow(static_cast<double>(w.from), static_cast<double>(w.to), request.columns), "streamWindow");
  if (plan.compare(0, 11, "{\"slices\":[") != 0) {
    *answer = plan;
    return false;
  }
  const char* p = plan.c_str() + 11;
  double part, a, b, lineNo;
  int n;
  while (std::sscanf(p, "[%lf,%lf,%lf,%lf]%n", &part, &a, &b, &lineNo, &n) == 4) {
    const char* const text = p;
    p += n;
    if (*p == ',') ++p;
    if (text == plan.c_str() + 11) *firstPart = static_cast<int>(part);
    FUZZ_CHECK(part >= 0 && part < static_cast<double>(order.size()), "slice of part %g: %s", part, plan.c_str());
    const Part& source = parts[order[static_cast<size_t>(part)]];
    FUZZ_CHECK(a >= 0 && a <= b && b <= static_cast<double>(read[static_cast<size_t>(part)]),
               "slice %g to %g of the %zu bytes read: %s", a, b, read[static_cast<size_t>(part)], plan.c_str());
    streamPart(static_cast<int>(part), a, lineNo, static_cast<double>(source.size));
    for (size_t offset = static_cast<size_t>(a); offset < static_cast<size_t>(b); offset += request.slice) {
      const size_t end = std::min(static_cast<size_t>(b), offset + request.slice);
      if (leaveAfter != 0 && leaveAfter-- == 1) return true;
      intoRoom(source.data + offset, end - offset);
      streamSlice(static_cast<double>(end - offset), end == source.size ? 1 : 0);
    }
  }
  FUZZ_CHECK(std::strcmp(p, "]}") == 0, "plan: %s", plan.c_str());
  *answer = checked(streamWindowAnswer(), "streamWindowAnswer");
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Request request = requestOf(takeLeadingArguments(&data, &size), size);
  const char* const text = reinterpret_cast<const char*>(data);
  std::vector<size_t> cuts = request.cuts;
  for (size_t& c : cuts) c = std::min(c, size);
  std::sort(cuts.begin(), cuts.end());
  std::vector<Part> parts;
  size_t at = 0;
  for (size_t c : cuts) {
    parts.push_back(Part{text + at, c - at});
    at = c;
  }
  parts.push_back(Part{text + at, size - at});

  // Read in slices: the whole recording, then each window as setWindow keeps it on screen.
  std::vector<size_t> read;
  bool stopped;
  const std::vector<int> order = readInSlices(parts, request, &read, &stopped);
  const std::string sliced = checked(streamAnswer(request.columns), "streamAnswer");
  static const bool verbose = std::getenv("QOR_FUZZ_VERBOSE") != nullptr;
  if (verbose) {
    std::fprintf(stderr, "%zu parts, slices of %zu bytes, %d columns; read%s in the order", parts.size(),
                 request.slice, request.columns, stopped ? " (stopped)" : "");
    for (int i : order) std::fprintf(stderr, " %d (%zu bytes)", i, parts[static_cast<size_t>(i)].size);
    std::fprintf(stderr, "\nthe answer begins %.160s\n", sliced.c_str());
  }
  int64_t axisFrom = 0, axisTo = 0;
  const bool drawn = axisOf(sliced, &axisFrom, &axisTo);
  if (drawn) FUZZ_CHECK(axisFrom < axisTo, "axis %lld to %lld", (long long)axisFrom, (long long)axisTo);
  std::vector<Window> windows;
  std::vector<std::string> reread;
  std::vector<bool> fromSlices;
  std::vector<int> firstParts;
  for (const Window& asked : drawn ? request.windows : std::vector<Window>{}) {
    const int64_t span = std::min(std::max(MinWindowMicros, asked.to - asked.from), axisTo - axisFrom);
    const int64_t from = std::min(std::max(asked.from, axisFrom), axisTo - span);
    if (from == axisFrom && span == axisTo - axisFrom) continue;  // the whole answer again
    const Window w{from, from + span};
    std::string answer;
    int firstPart = 0;
    if (request.abandon != 0) readWindow(parts, order, read, request, w, request.abandon, &answer, &firstPart);
    const bool again = readWindow(parts, order, read, request, w, 0, &answer, &firstPart);
    int64_t f = 0, t = 0;
    if (!again && axisOf(answer, &f, &t)) {
      FUZZ_CHECK(f == w.from && t == w.to, "window %lld to %lld drawn on %lld to %lld", (long long)w.from,
                 (long long)w.to, (long long)f, (long long)t);
    }
    if (verbose) {
      std::fprintf(stderr, "window %lld to %lld: %s\n", (long long)w.from, (long long)w.to,
                   again ? "read again from slices" : "drawn from the fine columns");
    }
    windows.push_back(w);
    reread.push_back(answer);
    fromSlices.push_back(again);
    firstParts.push_back(firstPart);
  }

  // What a stopped reading shows is no recording's whole answer.
  if (stopped) return 0;

  // The same bytes copied whole, the parts in the order picked.
  for (size_t i = 0; i < parts.size(); ++i) {
    char* buffer = viewerBuffer(static_cast<int>(i), static_cast<double>(parts[i].size));
    FUZZ_CHECK(buffer != nullptr, "no buffer for %zu bytes", parts[i].size);
    if (parts[i].size != 0) std::memcpy(buffer, parts[i].data, parts[i].size);
  }
  const int count = static_cast<int>(parts.size());
  const std::string copied =
      checked(viewerRead(count, 0, 0, 0, 0, AllChannels, request.columns), "viewerRead");
  std::string ours = inPickedOrder(sliced, order), theirs = copied;
  if (FineColumns % request.columns != 0) {
    ours = leftOut(ours, "\"columns\":", "[");
    theirs = leftOut(theirs, "\"columns\":", "[");
  }
  FUZZ_CHECK(ours == theirs, "read in slices:\n%s\ncopied whole:\n%s", ours.c_str(), theirs.c_str());
  for (size_t i = 0; i < windows.size(); ++i) {
    if (!fromSlices[i]) continue;
    const std::string wholeWindow = checked(viewerRead(count, 1, static_cast<double>(windows[i].from), 1,
                                                 static_cast<double>(windows[i].to), AllChannels, request.columns),
                                      "viewerRead of a window");
    // What the recording's own lines tell of it (its start, the library's counts) lies before
    // the index entry the window begins at; the page shows it from the whole recording only.
    std::string again = inPickedOrder(reread[i], order), whole = wholeWindow;
    for (const char* key : {"\"summary\":", "\"notices\":", "\"worst\":", "\"startSeconds\":"}) {
      again = leftOut(again, key);
      whole = leftOut(whole, key);
    }
    // So does a line cut off at the end of a part before the window's first slice.
    long long warned;
    size_t at;
    if (again.compare(0, 15, "{\"warning\":null") == 0 && numberAfter(whole, "\"warningPart\":", &warned, &at) &&
        std::find(order.begin(), order.end(), warned) - order.begin() < firstParts[i]) {
      whole = "{\"warning\":null" + whole.substr(whole.find(",\"error\":"));
    }
    if (verbose) std::fprintf(stderr, "window %zu: %zu bytes of answer, as copied whole\n", i, again.size());
    FUZZ_CHECK(again == whole, "window %lld to %lld read again from slices:\n%s\ncopied whole:\n%s",
               (long long)windows[i].from, (long long)windows[i].to, again.c_str(), whole.c_str());
  }
  return 0;
}
