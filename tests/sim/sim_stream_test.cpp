// Under wine, the real qoromegapiox86win.dll on the simulated PIODA.dll: the simulated
// failures give their start codes, a start succeeds, the values the simulator records are
// the samples queued, converted with each channel's factor, in order, then 0.0 at stop,
// and the simulated timer is silent once stopped.
// Usage: sim_stream_test.exe <qoromegapiox86win.dll or qoromegapioamd64win.dll> <csv file>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "omegapio_client.h"

namespace {

int failures = 0;

void expect(bool ok, const char* what) {
  if (!ok) {
    ++failures;
    printf("FAIL: %s\n", what);
  }
}

std::string floatText(float value) {
  char text[32];
  snprintf(text, sizeof text, "%.9g", value);
  return text;
}

void checkSimulatedFailures(const OmegaPio& pio) {
  struct Case {
    const char* setting;
    jint code;
  };
  const Case cases[] = {{"QOR_SIM_DRIVER_FAIL", 2}, {"QOR_SIM_NO_BOARD", 3}};
  const double factors[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  for (const Case& c : cases) {
    SetEnvironmentVariableA(c.setting, "1");
    const jint code = initBoard(pio, 1, factors);
    SetEnvironmentVariableA(c.setting, nullptr);
    printf("%s=1: native_init %ld\n", c.setting, static_cast<long>(code));
    expect(code == c.code, c.setting);
  }
}

// The stream: five channels, every channel the same number of samples in blocks of
// different sizes (one empty), so all of them run dry at the same step and every sample plays.
constexpr int StreamChannels = 5;
constexpr int BlocksPerChannel = 35;  // five rounds of the sizes 0..6
// Factors where a rounding fault shows: a product exact in double that falls halfway between
// two floats (0.5 and -2.0 on the ties below), one that is not exact (1e-3), products at and
// past the float range's end (2^98: 1073741792 lands on the midpoint above the largest float,
// which rounds to inf), and halfway between subnormals, of either sign (-2^-150).
const double streamFactors[8] = {0.5, -2.0, 1e-3, 0x1p98, -0x1p-150, 0, 0, 0};
// The first samples of every channel: ties to even both ways at 0.5 and -2.0 (2^24 + 1,
// 2^24 + 3), neighbours of the overflow midpoint at 2^98, and the ends of the int range.
const jint awkwardSamples[] = {0,         1,          -1,          3,          16777217,
                               -16777217, 16777219,   33554435,    1073741791, 1073741792,
                               1073741793, -1073741792, 2147483647, -2147483647 - 1};

std::vector<std::vector<jint>> makeBlocks(int channel) {
  std::vector<std::vector<jint>> blocks;
  size_t awkward = 0;
  int value = 1000 * channel;
  for (int b = 0; b < BlocksPerChannel; ++b) {
    // Sizes 0..6 in an order of the channel's own; the totals match across channels.
    const int size = (b + 2 * channel) % 7;
    std::vector<jint> block;
    for (int i = 0; i < size; ++i) {
      if (awkward < sizeof awkwardSamples / sizeof awkwardSamples[0]) {
        block.push_back(awkwardSamples[awkward++]);
        continue;
      }
      value = value * 7 + 12345;  // wide, signed, varied values
      block.push_back(value % 2000000000);
    }
    blocks.push_back(block);
  }
  return blocks;
}

// Reads the recorded values of each channel, in file order; checks the time column grows.
bool readCsv(const char* path, std::vector<std::string> values[8]) {
  FILE* file = fopen(path, "r");
  if (file == nullptr) return false;
  char line[128];
  bool header = fgets(line, sizeof line, file) != nullptr && strcmp(line, "time_s,channel,value\n") == 0;
  expect(header, "CSV header");
  double lastTime = -1;
  while (fgets(line, sizeof line, file) != nullptr) {
    double time;
    unsigned channel;
    char value[64];
    if (sscanf(line, "%lf,%u,%63s", &time, &channel, value) != 3 || channel >= 8) {
      expect(false, "CSV line format");
      break;
    }
    expect(time >= lastTime, "CSV time column never decreases");
    lastTime = time;
    values[channel].push_back(value);
  }
  fclose(file);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: sim_stream_test.exe <qoromegapiox86win.dll> <csv>\n");
    return 2;
  }
  SetEnvironmentVariableA("QOR_SIM_CSV", argv[2]);
  OmegaPio pio{};
  if (!loadOmegaPio(argv[1], &pio)) return 1;
  // The simulator's settings reach a helper process only through the environment it starts
  // with: the 64-bit DLL's start codes are the harness's part (tests/omegapio-dll).
  const bool inProcess = pio.simWritesTo != nullptr;
  if (inProcess) checkSimulatedFailures(pio);

  std::vector<std::vector<jint>> blocks[StreamChannels];
  std::vector<std::string> expected[8];
  size_t total = 0;
  for (int c = 0; c < StreamChannels; ++c) {
    blocks[c] = makeBlocks(c);
    for (const auto& block : blocks[c]) {
      for (jint s : block) expected[c].push_back(floatText(static_cast<float>(s * streamFactors[c])));
    }
    total = expected[c].size();
  }
  for (int c = 1; c < StreamChannels; ++c) expect(expected[c].size() == total, "equal totals");

  const jint code = initBoard(pio, StreamChannels, streamFactors);
  printf("native_init: %ld\n", static_cast<long>(code));
  expect(code == 0, "start on the simulated board");
  if (code != 0) return 1;
  for (int b = 0; b < BlocksPerChannel; ++b) {
    for (int c = 0; c < StreamChannels; ++c) {
      queueSamples(pio, c, blocks[c][b].data(), static_cast<jsize>(blocks[c][b].size()));
    }
  }
  // Every sample plays at the nominal 200 steps per second in about 0.6 s; allow for a slow
  // emulated run.
  const double deadline = secondsNow() + 30;
  if (inProcess) {
    // Every channel: a hold while the blocks were being queued (a loaded machine) lets the
    // channels that still held a block play on, so they need not end at the same step.
    auto allPlayed = [&] {
      for (int c = 0; c < StreamChannels; ++c) {
        if (pio.simWritesTo(c) < total) return false;
      }
      return true;
    };
    while (!allPlayed() && secondsNow() < deadline) Sleep(20);
    printf("interrupts signalled: %u\n", static_cast<unsigned>(pio.simSignalsSent()));
  } else {
    // Channel 0's queue empty: its last block, of at most six samples, is playing, and the
    // other channels end within a few steps of it (a hold can shift them by a block). Then
    // ample time for those steps.
    while (queueLevel(pio) > 0 && secondsNow() < deadline) Sleep(20);
    Sleep(1000);
  }
  const jint closed = cleanupBoard(pio);
  expect(closed == 0, "native_cleanup hands back the driver close status");
  if (inProcess) {
    const uint32_t signalsAtStop = pio.simSignalsSent();
    Sleep(50);
    expect(pio.simSignalsSent() == signalsAtStop, "no interrupt after the stop");
  }

  std::vector<std::string> recorded[8];
  expect(readCsv(argv[2], recorded), "CSV readable after the stop");
  for (int c = 0; c < 8; ++c) {
    if (c < StreamChannels) expected[c].push_back(floatText(0.0f));  // the stop's 0.0
    printf("channel %d: %zu values recorded, %zu expected\n", c, recorded[c].size(), expected[c].size());
    expect(recorded[c] == expected[c], "recorded values equal the converted samples in order");
  }
  printf(failures == 0 ? "PASS\n" : "FAILED: %d\n", failures);
  return failures == 0 ? 0 : 1;
}
