// Figures for qoromegapiox86win.dll (or, built in 64 bits, qoromegapioamd64win.dll and its
// helper) on the simulated board, under wine: stop latency, pacing, and native_queueData
// against memcpy. Prints figures only.
// Usage: omegapio_bench.exe <dll> stop <runs>
//        omegapio_bench.exe <dll> pacing <channels> <seconds>
//        omegapio_bench.exe <dll> convert
// The 64-bit DLL's simulator lies in its helper process: its settings come from this
// program's environment at the helper's start (stop: one condition per run), and pacing is
// counted in its recording (QOR_SIM_CSV must be set).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "omegapio_client.h"

namespace {

const double unitFactors[8] = {1, 1, 1, 1, 1, 1, 1, 1};

// Whether the simulator runs in this process, its extras bound (the 32-bit DLL).
bool inProcess(const OmegaPio& pio) { return pio.simSeconds != nullptr; }

// Channel 0's output steps in the recording from one second after its first value to its
// last value before the stop's 0.0: steps per second, or -1.
double recordedStepRate(const char* path) {
  FILE* file = path != nullptr ? fopen(path, "r") : nullptr;
  if (file == nullptr) return -1;
  std::vector<double> times;
  char line[128];
  while (fgets(line, sizeof line, file) != nullptr) {
    double time, value;
    int channel;
    if (sscanf(line, "%lf,%d,%lf", &time, &channel, &value) == 3 && channel == 0 && value != 0) {
      times.push_back(time);
    }
  }
  fclose(file);
  if (times.empty()) return -1;
  const double from = times.front() + 1.0;
  size_t steps = 0;
  for (double t : times) steps += t >= from;
  return times.back() > from ? (steps - 1) / (times.back() - from) : -1;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// native_cleanup's duration after a start, over `runs` runs, with the timer interrupting or
// silent (QOR_SIM_NO_INTERRUPTS).
void benchStop(const OmegaPio& pio, int runs) {
  const bool setSilent = getenv("QOR_SIM_NO_INTERRUPTS") != nullptr;
  for (int silent = setSilent; silent <= (inProcess(pio) ? 1 : setSilent); ++silent) {
    if (inProcess(pio)) SetEnvironmentVariableA("QOR_SIM_NO_INTERRUPTS", silent ? "1" : nullptr);
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
      if (initBoard(pio, 8, unitFactors) != 0) {
        printf("stop latency: start failed\n");
        return;
      }
      Sleep(30 + r % 7 * 10);  // stop at varied points of the thread's wait
      const double start = secondsNow();
      cleanupBoard(pio);
      ms.push_back((secondsNow() - start) * 1000.0);
    }
    printf("stop latency, %s: median %.1f ms, max %.1f ms over %d runs\n",
           silent ? "no interrupts" : "interrupts at 4000 Hz", median(ms),
           *std::max_element(ms.begin(), ms.end()), runs);
  }
  if (inProcess(pio)) SetEnvironmentVariableA("QOR_SIM_NO_INTERRUPTS", nullptr);
}

// Output steps per second with `channels` channels kept fed (channel 0 between 31 and 35
// blocks: no hold, no catch-up), over `seconds` after one second of settling.
void benchPacing(const OmegaPio& pio, int channels, double seconds) {
  constexpr int BlockSamples = 100;
  constexpr int KeepQueued = 35;
  std::vector<jint> block(BlockSamples, 1000);
  if (initBoard(pio, channels, unitFactors) != 0) {
    printf("pacing: start failed\n");
    return;
  }
  auto topUp = [&] {
    while (queueLevel(pio) < KeepQueued) {
      for (int c = 0; c < channels; ++c) queueSamples(pio, c, block.data(), BlockSamples);
    }
  };
  topUp();
  const double settle = secondsNow() + 1.0;
  while (secondsNow() < settle) {
    topUp();
    Sleep(100);
  }
  if (!inProcess(pio)) {
    const double end = secondsNow() + seconds;
    while (secondsNow() < end) {
      topUp();
      Sleep(100);
    }
    const bool held = queueLevel(pio) == 0;
    cleanupBoard(pio);
    printf("pacing, %d channel%s over %.1f s: %.2f steps/s (nominal 200), counted in the "
           "recording%s\n", channels, channels == 1 ? "" : "s", seconds,
           recordedStepRate(getenv("QOR_SIM_CSV")), held ? " [queue ran dry]" : "");
    return;
  }
  const double t0 = pio.simSeconds();
  const uint32_t signals0 = pio.simSignalsSent(), steps0 = pio.simWritesTo(0);
  const double end = secondsNow() + seconds;
  while (secondsNow() < end) {
    topUp();
    Sleep(100);
  }
  const double t1 = pio.simSeconds();
  const uint32_t signals = pio.simSignalsSent() - signals0, steps = pio.simWritesTo(0) - steps0;
  const uint32_t lag = pio.simTimerLag();
  const bool held = queueLevel(pio) == 0;
  cleanupBoard(pio);
  const double elapsed = t1 - t0;
  const double lost = static_cast<double>(signals) - 20.0 * steps;
  printf("pacing, %d channel%s over %.1f s: %.2f steps/s (nominal 200); interrupts signalled "
         "%.1f/s (nominal 4000), %u late at the end; signalled waits lost %.0f of %u (%.2f%%)%s\n",
         channels, channels == 1 ? "" : "s", elapsed, steps / elapsed, signals / elapsed, lag, lost,
         signals, 100.0 * lost / signals, held ? " [queue ran dry]" : "");
}

// Median time of native_queueData for one block against memcpy of the same bytes, into a
// fresh allocation as the conversion makes one (kept until the end like the queued blocks,
// so both see the same heap), and into a warm buffer.
void benchConvert(const OmegaPio& pio) {
  struct Size {
    jsize samples;
    int reps;
  };
  const Size sizes[] = {{100, 2000}, {1024, 400}, {65536, 40}, {1048576, 8}};
  volatile uint32_t sink = 0;
  for (const Size& size : sizes) {
    std::vector<jint> samples(size.samples);
    for (jsize i = 0; i < size.samples; ++i) samples[i] = static_cast<jint>(i * 2654435761u);
    const size_t bytes = sizeof(jint) * size.samples;
    std::vector<char> warm(bytes);
    std::vector<double> queueUs, freshUs, warmUs;
    std::vector<char*> copies;
    for (int r = 0; r < size.reps; ++r) {
      double t = secondsNow();
      queueSamples(pio, 0, samples.data(), size.samples);
      queueUs.push_back((secondsNow() - t) * 1e6);

      t = secondsNow();
      char* fresh = static_cast<char*>(malloc(bytes));
      memcpy(fresh, samples.data(), bytes);
      freshUs.push_back((secondsNow() - t) * 1e6);
      sink = sink + fresh[bytes - 1];
      copies.push_back(fresh);

      t = secondsNow();
      memcpy(warm.data(), samples.data(), bytes);
      warmUs.push_back((secondsNow() - t) * 1e6);
      sink = sink + warm[r % bytes];
    }
    for (char* copy : copies) free(copy);
    // The queued blocks are freed by the next start.
    SetEnvironmentVariableA("QOR_SIM_NO_INTERRUPTS", "1");
    initBoard(pio, 8, unitFactors);
    cleanupBoard(pio);
    SetEnvironmentVariableA("QOR_SIM_NO_INTERRUPTS", nullptr);
    const double q = median(queueUs), f = median(freshUs), w = median(warmUs);
    printf("conversion, %7ld samples: native_queueData %.1f us; malloc+memcpy %.1f us (x%.2f); "
           "memcpy to warm buffer %.1f us (x%.2f)\n",
           static_cast<long>(size.samples), q, f, q / f, w, q / w);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: omegapio_bench.exe <dll> stop <runs> | pacing <channels> <seconds> | convert\n");
    return 2;
  }
  OmegaPio pio{};
  if (!loadOmegaPio(argv[1], &pio)) return 1;
#if !defined(_WIN64)
  if (pio.simSeconds == nullptr) {
    fprintf(stderr, "PIODA.dll beside the DLL is not the simulated board (dist/sim/PIODA.dll)\n");
    return 1;
  }
#endif
  const char* what = argv[2];
  if (strcmp(what, "stop") == 0 && argc == 4) {
    benchStop(pio, atoi(argv[3]));
  } else if (strcmp(what, "pacing") == 0 && argc == 5) {
    benchPacing(pio, atoi(argv[3]), atof(argv[4]));
  } else if (strcmp(what, "convert") == 0) {
    benchConvert(pio);
  } else {
    fprintf(stderr, "unknown benchmark\n");
    return 2;
  }
  fflush(stdout);
  return 0;
}
