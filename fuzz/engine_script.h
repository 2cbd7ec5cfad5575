// What the engine's targets share: their input, a script of one request a line, and the run's
// model that checks what the stand-in driver was given.
//   init CHANNELS [FACTOR...]     a start (factors default to 1)
//   queue CHANNEL COUNT [V...]    a block: the values given, then on by one from the last
//   begin CHANNEL COUNT           a block sent in chunks (the 64-bit DLL's helper)
//   chunk OFFSET COUNT [V...]     one chunk of it
//   level | cleanup | quit | hello
//   op CODE CHANNEL COUNT OFFSET  any request code (the helper)
//   magic                         the next request in a record of another layout (the helper)
//   record                        the next start records the run (the natives)
//   interrupts N                  N of the board timer's interrupts, each waited for
//   repeat K LINE                 LINE K times
// Unknown words and lines are skipped; numbers are read as far as they go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ScriptLine {
  std::string word;
  std::vector<double> numbers;
};

// The script's lines, repeats unrolled, at most a few thousand.
std::vector<ScriptLine> readScript(const uint8_t* data, size_t size);

// Number `i` of a line as an int32_t (saturating; `otherwise` when it is missing).
int32_t intArgument(const ScriptLine& line, size_t i, int32_t otherwise);
// COUNT values for a queue or chunk line whose values start at number `first`.
std::vector<double> blockValues(const ScriptLine& line, size_t first, int32_t count);

// Interrupts one input may play, in all: enough to play a few hundred steps.
constexpr uint32_t ScriptInterrupts = 20000;
// Samples one input may send, in all.
constexpr int64_t ScriptSamples = 1 << 20;
// Starts one input may ask for: a recorded run takes a tenth of a second (its writer's pace).
constexpr int32_t ScriptStarts = 8;

// The run the engine is in, as the driver must see it: every channel in use writes, in order,
// the values of its blocks queued during the run (a prefix of them), then the stop's 0.0;
// channels not in use write nothing. Observed between requests, on the calling thread.
struct RunModel {
  bool running;
  int32_t inUse;
  std::vector<float> queued[8];
  size_t writesBefore[8];  // the channel's driver writes when the run started
};

// After every request: a start or a stop of the run (engine.stopRequested) is taken into the
// model; a stop checks the run's writes. Returns true when a run just stopped.
bool observeRun(RunModel* model);
// A block the engine accepted for `channel`.
void modelQueued(RunModel* model, int32_t channel, const float* values, int32_t count);
// The channel's driver writes during the run that just stopped (for the recording's check).
std::vector<float> lastRunWrites(const RunModel& model, int32_t channel);
// Every input starts from a stopped engine and a driver that has forgotten the last input.
void beginInput(RunModel* model);
// The timer's interrupts, each consumed by the output thread; nothing when no run is going.
void playInterrupts(uint32_t interrupts);
// An "interrupts N" line: N of them played, within what the input has left of ScriptInterrupts
// (`played` counts them over the input).
void playScriptInterrupts(const ScriptLine& line, uint32_t* played);
