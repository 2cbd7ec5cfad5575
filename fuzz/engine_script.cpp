/*
 * Turns fuzz input into script lines, plays interrupts into the fake driver and checks each run
 * against a model of what was queued. An input begins with beginInput, which clears both driver
 * and model. After that, modelQueued collects the values expected while a run is going, and
 * observeRun, called after each command, notices starts and stops by the engine's stop flag. At a
 * stop it compares the driver's writes since the start with the queued values.
 */
#include "engine_script.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "OutputEngineState.h"
#include "failure.h"
#include "fake_pioda.h"

namespace {

// Counts lines after repeats are expanded, so repeats cannot multiply an input past it.
constexpr size_t MaxLines = 4000;
constexpr int32_t MaxRepeat = 64;

// "queue 0 3 5" gives the word queue and the numbers 0, 3, 5. Numbers end at the first text strtod
// cannot read; a blank line gives an empty word.
ScriptLine parseLine(const std::string& text) {
  ScriptLine line;
  size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return line;
  const size_t wordEnd = std::min(text.find(' ', i), text.size());
  line.word = text.substr(i, wordEnd - i);
  const char* q = text.c_str() + wordEnd;
  for (;;) {
    char* after = nullptr;
    // strtod also reads nan and inf, so users of the numbers must expect them.
    const double n = std::strtod(q, &after);
    if (after == q) break;
    line.numbers.push_back(n);
    q = after;
  }
  return line;
}

bool sameValue(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

}  // namespace

std::vector<ScriptLine> readScript(const uint8_t* data, size_t size) {
  std::vector<ScriptLine> lines;
  const char* p = reinterpret_cast<const char*>(data);
  const char* end = p + size;
  while (p < end && lines.size() < MaxLines) {
    const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (lineEnd == nullptr) lineEnd = end;
    std::string text(p, lineEnd);
    p = lineEnd < end ? lineEnd + 1 : end;
    int32_t times = 1;
    ScriptLine line = parseLine(text);
    if (line.word == "repeat") {
      // "repeat K LINE": LINE is what follows the count.
      times = std::clamp(intArgument(line, 0, 1), 0, MaxRepeat);
      const size_t at = text.find("repeat");
      const char* count = text.c_str() + at + 6;
      char* after = nullptr;
      std::strtod(count, &after);
      // Parsed once only: a repeat inside a repeat stays a line with the word "repeat" and is not
      // expanded.
      line = parseLine(std::string(after));
    }
    for (int32_t k = 0; k < times && lines.size() < MaxLines; ++k) lines.push_back(line);
  }
  return lines;
}

// A missing number gives the default but NaN gives 0; clamping comes before the cast, which is
// undefined out of range.
int32_t intArgument(const ScriptLine& line, size_t i, int32_t otherwise) {
  if (i >= line.numbers.size()) return otherwise;
  const double n = line.numbers[i];
  if (std::isnan(n)) return 0;
  return static_cast<int32_t>(std::clamp(n, -2147483648.0, 2147483647.0));
}

// Missing values count up from the last one given: with count 5, "7 9" becomes 7, 9, 10, 11, 12;
// with none given it starts at 1.
std::vector<double> blockValues(const ScriptLine& line, size_t first, int32_t count) {
  std::vector<double> values(static_cast<size_t>(std::max(count, 0)));
  double next = 1;
  for (size_t i = 0; i < values.size(); ++i) {
    values[i] = first + i < line.numbers.size() ? line.numbers[first + i] : next;
    next = values[i] + 1;
  }
  return values;
}

void beginInput(RunModel* model) {
  FUZZ_CHECK(engine.stopRequested.load() != 0, "an input began with the engine running");
  fakePiodaReset();
  *model = RunModel{};
}

void playInterrupts(uint32_t interrupts) {
  if (interrupts != 0 && fakePiodaInterruptInstalled()) fakePiodaDeliverInterrupts(interrupts);
}

void playScriptInterrupts(const ScriptLine& line, uint32_t* played) {
  const uint32_t n = static_cast<uint32_t>(std::max(0, intArgument(line, 0, 0)));
  // The total played never passes ScriptInterrupts, so the unsigned subtraction cannot wrap as
  // long as the caller starts it at 0.
  const uint32_t play = std::min(n, ScriptInterrupts - *played);
  *played += play;
  playInterrupts(play);
}

void modelQueued(RunModel* model, int32_t channel, const float* values, int32_t count) {
  // Blocks queued while stopped are not expected in any run; observeRun clears the lists at the
  // next start.
  if (!model->running || channel < 0 || channel >= 8) return;
  model->queued[channel].insert(model->queued[channel].end(), values, values + count);
}

std::vector<float> lastRunWrites(const RunModel& model, int32_t channel) {
  std::vector<float> writes = fakePiodaWrites(static_cast<uint16_t>(channel));
  // The fake driver's writes accumulate over an input's runs, so those made before this start are
  // cut off.
  writes.erase(writes.begin(), writes.begin() + static_cast<std::ptrdiff_t>(model.writesBefore[channel]));
  return writes;
}

bool observeRun(RunModel* model) {
  const bool running = engine.stopRequested.load() == 0;
  // Only a change of state matters; a stop and restart between two calls would go unseen.
  if (running == model->running) return false;
  if (running) {
    model->running = true;
    model->inUse = channelsInUse();
    for (int c = 0; c < 8; ++c) {
      model->queued[c].clear();
      model->writesBefore[c] = fakePiodaWrites(static_cast<uint16_t>(c)).size();
    }
    return false;
  }
  model->running = false;
  // For whoever writes an input: what each run played.
  static const bool verbose = std::getenv("QOR_FUZZ_VERBOSE") != nullptr;
  for (int c = 0; verbose && c < model->inUse; ++c) {
    std::fprintf(stderr, "run stopped: channel %d wrote %zu of %zu values queued, then its 0.0\n", c,
                 lastRunWrites(*model, c).size() - 1, model->queued[c].size());
  }
  for (int c = 0; c < 8; ++c) {
    const std::vector<float> writes = lastRunWrites(*model, c);
    if (c >= model->inUse) {
      FUZZ_CHECK(writes.empty(), "channel %d, not in use, written %zu times", c, writes.size());
      continue;
    }
    // The bit comparison also refuses -0.0 as the closing value.
    FUZZ_CHECK(!writes.empty() && sameValue(writes.back(), 0.0f),
               "channel %d: the stop wrote no 0.0 last (%zu writes)", c, writes.size());
    const std::vector<float>& queued = model->queued[c];
    // A stop may leave values unplayed, so the writes need only be a prefix: with 1, 2, 3 queued,
    // writes of 1, 2, 0.0 pass.
    FUZZ_CHECK(writes.size() - 1 <= queued.size(), "channel %d: %zu values written, %zu queued", c,
               writes.size() - 1, queued.size());
    for (size_t i = 0; i + 1 < writes.size(); ++i) {
      FUZZ_CHECK(sameValue(writes[i], queued[i]), "channel %d: value %zu written %.9g, queued %.9g", c, i,
                 writes[i], queued[i]);
    }
  }
  return true;
}
