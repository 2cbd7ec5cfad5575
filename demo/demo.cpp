// Streams a sine on channel 0 and a ramp on channel 1 through qoromegapiox86win.dll and the
// simulated board for a few seconds, with a stretch of catch-up and one deliberate underrun,
// and records channel 0's queue level against the simulator's clock. The simulator records
// the values (QOR_SIM_CSV).
// Usage: demo.exe <qoromegapiox86win.dll> <level.csv>
#include <cmath>
#include <cstdio>

#include "omegapio_client.h"

namespace {

constexpr int BlockSamples = 10;      // 50 ms at the nominal 200 steps per second
constexpr int StepsPerSecond = 200;
constexpr int KeepQueued = 34;        // above the 30 blocks that release the hold, below catch-up
constexpr int KeepQueuedFast = 45;    // above the 40 blocks that start catch-up
constexpr int Starve = 0;
constexpr double MillivoltsToVolts = 0.001;
constexpr double Pi = 3.14159265358979323846;

struct DemoStream {
  OmegaPio pio;
  FILE* levelCsv;
  long nextSample;  // index of the next sample of both channels, so the waves run on
  int blocksQueued;
};

void recordLevel(DemoStream* s) {
  fprintf(s->levelCsv, "%.6f,%d\n", s->pio.simSeconds(), static_cast<int>(queueLevel(s->pio)));
}

// Sine of 1 Hz, 5 V, on channel 0; a 1 Hz ramp from -5 V to +5 V on channel 1; in millivolts.
void queueOneBlockEach(DemoStream* s) {
  jint sine[BlockSamples], ramp[BlockSamples];
  for (int i = 0; i < BlockSamples; ++i) {
    const long n = s->nextSample + i;
    sine[i] = static_cast<jint>(std::lround(5000.0 * std::sin(2.0 * Pi * n / StepsPerSecond)));
    ramp[i] = static_cast<jint>((n % StepsPerSecond) * 10000 / StepsPerSecond - 5000);
  }
  queueSamples(s->pio, 0, sine, BlockSamples);
  queueSamples(s->pio, 1, ramp, BlockSamples);
  s->nextSample += BlockSamples;
  ++s->blocksQueued;
}

// Keeps channel 0's queue at `keep` blocks, or lets it run with 0 (starve), for a while,
// recording the level every 10 ms.
void runFor(DemoStream* s, double seconds, int keep) {
  const double end = secondsNow() + seconds;
  while (secondsNow() < end) {
    while (queueLevel(s->pio) < keep) queueOneBlockEach(s);
    recordLevel(s);
    Sleep(10);
  }
}

// Lets channel 0's queue run empty, for at most `limit` seconds, recording the level: under a
// loaded machine the output plays slower, so a fixed time may not be enough.
void starveUntilEmpty(DemoStream* s, double limit) {
  const double end = secondsNow() + limit;
  while (queueLevel(s->pio) > 0 && secondsNow() < end) {
    recordLevel(s);
    Sleep(10);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: demo.exe <qoromegapiox86win.dll> <level.csv>\n");
    return 2;
  }
  DemoStream s{};
  if (!loadOmegaPio(argv[1], &s.pio)) return 1;
  if (s.pio.simSeconds == nullptr) {
    fprintf(stderr, "PIODA.dll beside the DLL is not the simulated board (dist/sim/PIODA.dll)\n");
    return 1;
  }
  s.levelCsv = fopen(argv[2], "w");
  if (s.levelCsv == nullptr) {
    fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  fputs("time_s,queue_level\n", s.levelCsv);

  const double factors[8] = {MillivoltsToVolts, MillivoltsToVolts, 0, 0, 0, 0, 0, 0};
  const jint code = initBoard(s.pio, 2, factors);
  printf("native_init: %ld\n", static_cast<long>(code));
  if (code != 0) return 1;

  runFor(&s, 3.0, KeepQueued);      // fill past the hold and play at 200 steps per second
  runFor(&s, 2.0, KeepQueuedFast);  // catch-up: about 222 steps per second
  // Starve: channel 0 runs dry (after about 2 s) and output holds for about half a second;
  // catch-up stays on, as no block is queued to end it.
  starveUntilEmpty(&s, 10.0);
  runFor(&s, 0.5, Starve);
  runFor(&s, 2.0, KeepQueued);      // refill: the first block ends catch-up, the 31st the hold
  const jint closed = cleanupBoard(s.pio);
  recordLevel(&s);
  fclose(s.levelCsv);

  printf("blocks queued per channel: %d of %d samples\n", s.blocksQueued, BlockSamples);
  printf("values written: channel 0 %u, channel 1 %u; interrupts signalled: %u\n",
         s.pio.simWritesTo(0), s.pio.simWritesTo(1), s.pio.simSignalsSent());
  printf("native_cleanup: %ld\n", static_cast<long>(closed));
  return 0;
}
