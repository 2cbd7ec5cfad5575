// The engine's queueing through the natives' own functions (omegapio/dll32/jni_exports.cpp,
// the Linux development library's) over a minimal JNI and the engine tests' stand-in driver
// and event: an input is a script (engine_script.h) of starts, blocks of Java samples, level
// requests, stops and the board's interrupts. A run begun after a "record" line records itself
// (QOR_OMEGAPIO_RECORD), and the recording is read back at its stop with plot-recording's
// reader. Beyond the sanitizers: what each run wrote to the driver (RunModel), and that its
// recording reads, holding every value written, in order.
#include <jni.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "OutputEngineState.h"
#include "convert_samples.h"
#include "engine_script.h"
#include "failure.h"
#include "mapped_file.h"
#include "minimal_jni.h"
#include "picture.h"
#include "recording.h"
#include "scan.h"

extern "C" {
jint JNICALL Java_qor_omegapio_OmegaPIO_native_1init(JNIEnv*, jclass, jint, jdouble, jdouble, jdouble,
                                                     jdouble, jdouble, jdouble, jdouble, jdouble);
void JNICALL Java_qor_omegapio_OmegaPIO_native_1queueData(JNIEnv*, jclass, jint, jintArray);
jint JNICALL Java_qor_omegapio_OmegaPIO_native_1queueLevel(JNIEnv*, jclass);
jint JNICALL Java_qor_omegapio_OmegaPIO_native_1cleanup(JNIEnv*, jclass);
}

namespace {

// Set once in LLVMFuzzerInitialize; a recorded start passes it through the environment, and
// checkRecording maps the same file after the stop.
std::string recordingPath;

// Compares bits, so 0.0 and -0.0 differ; two NaNs match whatever their bits.
bool sameValue(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// The recording of the run that just stopped, against what the driver was given.
void checkRecording(const RunModel& model) {
  MappedFile file;
  std::string error;
  FUZZ_CHECK(mapFile(recordingPath.c_str(), &file, &error), "the recording: %s", error.c_str());
  const ScanRequest request{false, false, 0, 0, 0xff, PictureColumns};
  Scan scan{};
  const bool scanned = scanRecording(file, request, &scan, &error);
  // Tested ahead of the scan's result, so that a cut-off line is reported as such and not as a
  // recording that does not read.
  FUZZ_CHECK(!scan.truncatedLast, "the recording's last line cut off");
  // With no channel in use the file may hold no values, so a failed scan is accepted only then.
  FUZZ_CHECK(scanned || model.inUse == 0, "the recording does not read: %s", error.c_str());
  FUZZ_CHECK(scan.events.started && scan.events.ended, "no #start or #end line");
  FUZZ_CHECK(scan.events.lostRecords == 0, "%llu records lost",
             static_cast<unsigned long long>(scan.events.lostRecords));
  std::vector<float> recorded[8];
  const char* p = file.data;
  const char* end = file.data + file.size;
  while (p < end) {
    // Each line must end in a newline here: lineEnd is used without a null test.
    const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const std::string line(p, lineEnd);
    p = lineEnd + 1;
    // Skips the # event lines and the column header, which starts with t.
    if (line.empty() || line[0] == '#' || line[0] == 't') continue;
    unsigned channel = 0;
    char value[64] = {};
    // The skipped time does not count as a conversion, hence 2. The value stays text until strtof,
    // so it is rounded once, straight to float, and nan or inf can be read too.
    FUZZ_CHECK(std::sscanf(line.c_str(), "%*f,%u,%63s", &channel, value) == 2 && channel < 8, "line \"%s\"",
               line.c_str());
    recorded[channel].push_back(std::strtof(value, nullptr));
  }
  unmapFile(&file);
  for (int c = 0; c < 8; ++c) {
    // These include the stop's closing 0.0, so the recording must hold that as well; for a channel
    // not in use both sides must be empty.
    const std::vector<float> writes = lastRunWrites(model, c);
    FUZZ_CHECK(recorded[c].size() == writes.size(), "channel %d: %zu values recorded, %zu written", c,
               recorded[c].size(), writes.size());
    for (size_t i = 0; i < writes.size(); ++i) {
      FUZZ_CHECK(sameValue(recorded[c][i], writes[i]), "channel %d: value %zu recorded %.9g, written %.9g", c, i,
                 recorded[c][i], writes[i]);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A writable array, because mkdtemp replaces the X's in place.
  char folder[] = "/tmp/qor-fuzz-recording-XXXXXX";
  FUZZ_CHECK(mkdtemp(folder) != nullptr, "no folder for the recordings");
  recordingPath = std::string(folder) + "/run.csv";
  // A variable inherited from the shell would otherwise make runs record without a "record" line.
  unsetenv(QOR_RECORDING_VARIABLE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JNIEnv* env = minimalJniEnv();
  RunModel model;
  beginInput(&model);
  // recordNext waits until a start succeeds; recorded then describes the current run, so a refused
  // start changes neither.
  bool recordNext = false, recorded = false;
  uint32_t interrupts = 0;
  int64_t samples = 0;
  int32_t starts = 0;
  for (const ScriptLine& line : readScript(data, size)) {
    const std::string& w = line.word;
    if (w == "interrupts") {
      playScriptInterrupts(line, &interrupts);
      continue;
    } else if (w == "record") {
      recordNext = true;
      continue;
    } else if (w == "init") {
      // Refused starts count towards the limit too.
      if (++starts > ScriptStarts) continue;
      double f[8];
      // Number 0 is the channel count, so factor k is number k + 1: "init 2 0.5" gives 0.5 for
      // channel 0 and 1.0 for the other seven.
      for (int k = 0; k < 8; ++k) f[k] = k + 1 < static_cast<int>(line.numbers.size()) ? line.numbers[k + 1] : 1.0;
      const bool wasRunning = model.running;
      if (recordNext) setenv(QOR_RECORDING_VARIABLE, recordingPath.c_str(), 1);
      const jint code = Java_qor_omegapio_OmegaPIO_native_1init(env, nullptr, intArgument(line, 0, 1), f[0], f[1],
                                                                f[2], f[3], f[4], f[5], f[6], f[7]);
      unsetenv(QOR_RECORDING_VARIABLE);
      // A start must succeed exactly when no run was going; above MaxChannels either outcome is
      // accepted.
      FUZZ_CHECK((code == 0) == !wasRunning || intArgument(line, 0, 1) > MaxChannels, "start code %d", code);
      if (code == 0) {
        recorded = recordNext;
        recordNext = false;
      }
    } else if (w == "queue") {
      const int32_t channel = intArgument(line, 0, 0);
      const int32_t count = std::clamp(intArgument(line, 1, 0), 0, 65536);
      // A block that would pass the input's sample budget is dropped whole, and a later, smaller
      // one may still fit.
      if (samples + count > ScriptSamples) continue;
      samples += count;
      std::vector<jint> values;
      for (double v : blockValues(line, 2, count)) {
        // Casting NaN or an out-of-range double to an integer is undefined, so NaN becomes 0 and
        // the rest is clamped first.
        values.push_back(std::isnan(v) ? 0 : static_cast<jint>(std::clamp(v, -2147483648.0, 2147483647.0)));
      }
      JavaIntArray array = javaIntArray(values.data(), count);
      Java_qor_omegapio_OmegaPIO_native_1queueData(env, nullptr, channel, asJavaArray(&array));
      // Other channel numbers still go to the native above, but have no queue in the model to
      // compare with.
      if (channel >= 0 && channel < MaxChannels) {
        std::vector<float> converted(values.size());
        // The model holds floats made with the channel's own scale, so checks against the driver's
        // writes can be exact.
        convertSamples(engine.channelScale[channel], values.data(), count, converted.data());
        modelQueued(&model, channel, converted.data(), count);
      }
    } else if (w == "level") {
      Java_qor_omegapio_OmegaPIO_native_1queueLevel(env, nullptr);
    } else if (w == "cleanup") {
      Java_qor_omegapio_OmegaPIO_native_1cleanup(env, nullptr);
    } else {
      continue;
    }
    // observeRun must follow each command that can start or stop the engine; it returns true just
    // once per stop, while the model still describes that run.
    if (observeRun(&model) && recorded) checkRecording(model);
  }
  // Stops a run the script left going, as beginInput requires a stopped engine for the next input.
  Java_qor_omegapio_OmegaPIO_native_1cleanup(env, nullptr);
  if (observeRun(&model) && recorded) checkRecording(model);
  return 0;
}
