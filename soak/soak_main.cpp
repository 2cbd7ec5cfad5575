// Soak and fault runs of the analog output library on the simulated board: for a given time,
// start and stop cycles every few seconds on 8 channels, random blocks of 1 to 2000 samples,
// pauses in the feeding (underruns and holds), stretches of catch-up, stops mid-block,
// during a hold, with nothing queued and during an interrupt gap, failed starts through the
// simulator's fault variables, and interrupt bursts and gaps. After every cleanup it checks
// that nothing was lost (soak_ledger.h), that no heap block of the library is outstanding,
// and that the process's threads and handles are back where they started.
// Usage: omegapio_soak <seconds> <csv file> [seed] [library]
// Exit code 0 when every check held. The soak thread plays the Java caller's part.
#include <jni.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "soak_heap.h"
#include "soak_host.h"
#include "soak_ledger.h"

namespace {

constexpr int32_t Channels = 8;
// Powers of two: every queued sample converts to its float exactly.
const double Factors[MaxChannels] = {1.0, -1.0, 0.5, 2.0, -0.25, 4.0, 1.0, -2.0};
constexpr int32_t MaxBlock = 2000;
constexpr int32_t HoldRelease = 31;        // blocks in one queue that release the hold
constexpr int32_t CatchUpStart = 41;       // channel 0 blocks that turn catch-up on
constexpr uint32_t TickMs = 10;
constexpr uint32_t BurstMultiple = 10, BurstMs = 1000, GapMs = 2000;
constexpr double NominalInterruptsPerSecond = 4000.0;

struct Totals {
  int64_t cycles, failedStarts, refusedStarts, bursts, gaps;
  int64_t stopsMidBlock, stopsInHold, stopsEmpty, stopsInGap;
  int64_t underruns, holds, catchUps;
  int64_t blocksQueued, valuesQueued, valuesWritten, valuesFreedAtStops, valuesLost;
  int64_t problems;
  double maxCleanupMs;
  double burstInterruptsPerSecond;  // the highest rate measured inside a burst
  int64_t interruptsInGaps;         // counted inside gaps, away from their edges: must be 0
};

Totals totals;
std::mt19937 rng;

int32_t uniform(int32_t low, int32_t high) {
  return std::uniform_int_distribution<int32_t>(low, high)(rng);
}
bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }

// Block sizes spread evenly over the orders of magnitude from 1 to 2000.
int32_t randomBlockSize(int32_t largest = MaxBlock) {
  const double size = std::exp(std::uniform_real_distribution<double>(0, std::log(largest + 1.0))(rng));
  const int32_t whole = static_cast<int32_t>(size);
  return whole < 1 ? 1 : (whole > largest ? largest : whole);
}

void problem(const std::string& what) {
  totals.problems += 1;
  std::printf("PROBLEM (cycle %lld): %s\n", static_cast<long long>(totals.cycles), what.c_str());
  std::fflush(stdout);
}

// ---- one run of the board ----------------------------------------------------------------

struct Run {
  jint nextSample[MaxChannels];   // per channel, across runs: 1 .. 2000000 and round again
  uint32_t writesAtStart[MaxChannels];
  bool dry[MaxChannels];
  bool holding;
  double gapStart;                // -1: no gap under way
  uint32_t gapSignals;
  bool gapSampled;
  double burstStart;
  uint32_t burstSignals;
  bool burstSampled;
};

Run run;

void queueBlock(int32_t channel, int32_t size) {
  std::vector<jint> samples(static_cast<size_t>(size));
  std::vector<float> values(static_cast<size_t>(size));
  for (int32_t i = 0; i < size; ++i) {
    samples[i] = run.nextSample[channel];
    values[i] = static_cast<float>(static_cast<double>(samples[i]) * Factors[channel]);
    run.nextSample[channel] = run.nextSample[channel] % 2000000 + 1;
  }
  ledgerQueued(channel, values.data(), size);
  heapBeginQueue(channel);
  soakQueue(channel, samples.data(), size);
  heapEndQueue();
  totals.blocksQueued += 1;
}

int64_t backlog(int32_t channel) {
  return ledgerQueuedThisRun(channel) -
         static_cast<int64_t>(soakSimWrites(static_cast<uint16_t>(channel)) - run.writesAtStart[channel]);
}

// Keeps every channel at least `lowWater` values ahead of the output.
void feed(int64_t lowWater) {
  for (int32_t c = 0; c < Channels; ++c) {
    while (backlog(c) < lowWater) queueBlock(c, randomBlockSize());
  }
}

// Releases the hold: channel 0's queue past 30 blocks (small ones, so it plays down again).
void prime() {
  while (soakQueueLevel() < HoldRelease) queueBlock(0, randomBlockSize(50));
}

// A channel in use that has played all it was given has run dry: the next step holds every
// channel. Counts each channel's running dry and each hold that follows.
void watchUnderruns() {
  bool anyDry = false;
  for (int32_t c = 0; c < Channels; ++c) {
    const bool dry = ledgerQueuedThisRun(c) > 0 && backlog(c) <= 0;
    if (dry && !run.dry[c]) totals.underruns += 1;
    run.dry[c] = dry;
    anyDry |= dry;
  }
  if (anyDry && !run.holding) totals.holds += 1;
  run.holding = anyDry;
}

// The simulator's faults, measured away from their edges: no interrupt in the middle of a
// gap; the rate inside a burst.
void watchFaults() {
  const double now = soakSeconds();
  if (run.gapStart >= 0 && !run.gapSampled && now >= run.gapStart + 0.5) {
    run.gapSignals = soakSimSignals();
    run.gapSampled = true;
  } else if (run.gapStart >= 0 && run.gapSampled && now >= run.gapStart + 1.5) {
    totals.interruptsInGaps += soakSimSignals() - run.gapSignals;
    run.gapStart = -1;
  }
  if (run.burstStart >= 0 && !run.burstSampled && now >= run.burstStart + 0.1) {
    run.burstSignals = soakSimSignals();
    run.burstSampled = true;
  } else if (run.burstStart >= 0 && run.burstSampled && now >= run.burstStart + 0.9) {
    const double rate = (soakSimSignals() - run.burstSignals) / (now - run.burstStart - 0.1);
    if (rate > totals.burstInterruptsPerSecond) totals.burstInterruptsPerSecond = rate;
    run.burstStart = -1;
  }
}

// A new fault replaces the one under way, whose measurement is then dropped.
void injectGap() {
  soakSimFault(0, GapMs);
  totals.gaps += 1;
  run.gapStart = soakSeconds();
  run.gapSampled = false;
  run.burstStart = -1;
}

void injectBurst() {
  soakSimFault(BurstMultiple, BurstMs);
  totals.bursts += 1;
  run.burstStart = soakSeconds();
  run.burstSampled = false;
  run.gapStart = -1;
}

void tick() {
  soakSleepMs(TickMs);
  watchUnderruns();
  watchFaults();
}

void tickFor(double seconds) {
  const double until = soakSeconds() + seconds;
  while (soakSeconds() < until) tick();
}

// ---- cycles ---------------------------------------------------------------------------------

void failedStart() {
  const bool noBoard = chance(0.5);
  const char* setting = noBoard ? "QOR_SIM_NO_BOARD" : "QOR_SIM_DRIVER_FAIL";
  soakSetEnv(setting, "1");
  const jint code = soakInit(Channels, Factors);
  soakSetEnv(setting, nullptr);
  totals.failedStarts += 1;
  if (code != (noBoard ? 3 : 2)) problem(std::string(setting) + ": start code " + std::to_string(code));
  const std::string written = ledgerCheckNothingWritten();
  if (!written.empty()) problem(written);
}

enum StopKind { StopMidBlock, StopInHold, StopEmpty, StopInGap };

// Feeds the run for `seconds` with pauses (underruns and holds) and catch-up stretches;
// a burst and a gap may come at random moments.
void play(double seconds) {
  const double end = soakSeconds() + seconds;
  const double burstAt = chance(0.4) ? soakSeconds() + seconds * uniform(0, 90) / 100.0 : -1;
  const double gapAt = chance(0.3) ? soakSeconds() + seconds * uniform(0, 90) / 100.0 : -1;
  bool burstDone = false, gapDone = false;
  const int64_t lowWater = uniform(100, 400);  // values: half a second to two at the nominal pace
  prime();
  while (soakSeconds() < end) {
    const double now = soakSeconds();
    if (burstAt >= 0 && !burstDone && now >= burstAt) injectBurst(), burstDone = true;
    if (gapAt >= 0 && !gapDone && now >= gapAt) injectGap(), gapDone = true;
    if (chance(0.01)) {
      tickFor(uniform(300, 2500) / 1000.0);  // a pause in the feeding
      prime();
    } else if (chance(0.005)) {
      const int32_t target = CatchUpStart + uniform(0, 10);
      while (soakQueueLevel() < target) queueBlock(0, randomBlockSize(20));
      totals.catchUps += 1;
    }
    feed(lowWater);
    tick();
  }
}

void cycle(double seconds) {
  totals.cycles += 1;
  if (chance(0.2)) failedStart();

  const jint code = soakInit(Channels, Factors);
  if (code != 0) {
    problem("start code " + std::to_string(code));
    return;
  }
  if (chance(0.1)) {
    totals.refusedStarts += 1;
    const jint again = soakInit(Channels, Factors);
    if (again != 1) problem("a start during a run gave " + std::to_string(again));
  }
  ledgerBeginRun(Channels);
  for (int32_t c = 0; c < Channels; ++c) {
    run.writesAtStart[c] = soakSimWrites(static_cast<uint16_t>(c));
    run.dry[c] = false;
  }
  run.holding = false;
  run.gapStart = run.burstStart = -1;

  const int32_t pick = uniform(0, 99);
  const StopKind kind = pick < 10 ? StopEmpty : pick < 20 ? StopInGap : pick < 50 ? StopInHold : StopMidBlock;
  if (kind == StopEmpty) {
    tickFor(uniform(0, 500) / 1000.0);
    totals.stopsEmpty += 1;
  } else {
    play(seconds);
    if (kind == StopInHold) {
      // Feeding stops: the first channel to run dry holds them all.
      const double giveUp = soakSeconds() + 3;
      while (!run.holding && soakSeconds() < giveUp) tick();
      tickFor(uniform(20, 300) / 1000.0);
      totals.stopsInHold += run.holding ? 1 : 0;
      totals.stopsMidBlock += run.holding ? 0 : 1;
    } else if (kind == StopInGap) {
      injectGap();  // no interrupts: the stop rests on the output thread's wait time-out
      tickFor(uniform(200, 1500) / 1000.0);
      totals.stopsInGap += 1;
    } else {
      totals.stopsMidBlock += 1;
    }
  }

  const double begin = soakSeconds();
  heapSetStopping(true);
  const jint closed = soakCleanup();
  heapSetStopping(false);
  const double cleanupMs = (soakSeconds() - begin) * 1000.0;
  if (cleanupMs > totals.maxCleanupMs) totals.maxCleanupMs = cleanupMs;
  if (closed != 0) problem("cleanup returned " + std::to_string(closed));

  int64_t freed[MaxChannels];
  heapTakeStopFrees(freed);
  const RunCheck check = ledgerCheckRun(freed);
  totals.valuesQueued += check.queued;
  totals.valuesWritten += check.written;
  totals.valuesFreedAtStops += check.freedAtStop;
  totals.valuesLost += check.lost;
  if (!check.problems.empty()) problem(check.problems);
}

void checkResources(int32_t threads, int32_t handles) {
  const HeapTally heap = heapTally();
  if (heap.liveBlocks != 0) {
    problem(std::to_string(heap.liveBlocks) + " heap blocks of the library outstanding after cleanup");
  }
  if (heap.freedBeforeTheirEnd != 0 || heap.untrackedFrees != 0) {
    problem(std::to_string(heap.freedBeforeTheirEnd) + " blocks freed before their end, " +
            std::to_string(heap.untrackedFrees) + " frees of blocks never allocated");
  }
  const int32_t threadsNow = soakThreadCount(), handlesNow = soakHandleCount();
  if (threadsNow != threads) {
    problem("threads " + std::to_string(threadsNow) + ", at the start " + std::to_string(threads));
  }
  if (handles >= 0 && handlesNow != handles) {
    problem("handles " + std::to_string(handlesNow) + ", at the start " + std::to_string(handles));
  }
  const int32_t libraryHandles = soakLibraryHandles();
  if (libraryHandles > 0) problem(std::to_string(libraryHandles) + " handles of the library open");
}

void report(double seconds) {
  const HeapTally heap = heapTally();
  const Totals& t = totals;
  auto n = [](int64_t v) { return static_cast<long long>(v); };
  std::printf(
      "soak: %.0f s, %lld start/stop cycles (%lld failed starts, %lld refused), 8 channels\n"
      "  values: %lld queued in %lld blocks, %lld written, %lld freed unwritten at stops, %lld lost\n"
      "  underruns %lld, holds %lld, catch-up stretches %lld\n"
      "  stops: %lld mid-block, %lld in a hold, %lld with nothing queued, %lld in an interrupt gap;"
      " longest cleanup %.0f ms\n"
      "  faults injected: %lld (%lld bursts at %ux for %u ms, highest rate measured %.0f/s; "
      "%lld gaps of %u ms, %lld interrupts inside them; %lld failed starts)\n"
      "  peak memory: library heap %lld bytes in %lld allocations; process %lld KiB\n"
      "  problems: %lld\n",
      seconds, n(t.cycles), n(t.failedStarts), n(t.refusedStarts), n(t.valuesQueued),
      n(t.blocksQueued), n(t.valuesWritten), n(t.valuesFreedAtStops), n(t.valuesLost),
      n(t.underruns), n(t.holds), n(t.catchUps), n(t.stopsMidBlock), n(t.stopsInHold),
      n(t.stopsEmpty), n(t.stopsInGap), t.maxCleanupMs, n(t.bursts + t.gaps + t.failedStarts),
      n(t.bursts), BurstMultiple, BurstMs, t.burstInterruptsPerSecond, n(t.gaps), GapMs,
      n(t.interruptsInGaps), n(t.failedStarts), n(heap.peakBytes), n(heap.allocations),
      n(soakPeakMemoryKiB()), n(t.problems));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: omegapio_soak <seconds> <csv file> [seed] [library]\n");
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  const uint32_t seed = argc > 3 ? static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 20261214u;
  rng.seed(seed);
  soakSetEnv("QOR_SIM_CSV", argv[2]);
  for (const char* setting : {"QOR_SIM_DRIVER_FAIL", "QOR_SIM_NO_BOARD", "QOR_SIM_NO_INTERRUPTS"}) {
    soakSetEnv(setting, nullptr);
  }
  if (!soakLoad(argc > 4 ? argv[4] : nullptr)) return 2;
  ledgerUseCsv(argv[2]);
  for (int32_t c = 0; c < MaxChannels; ++c) run.nextSample[c] = 1 + 1000 * c;
  std::printf("soak: %.0f s, seed %u\n", seconds, seed);

  // A failed start first: it opens the simulator's CSV, which stays open for the process.
  failedStart();
  const int32_t threads = soakThreadCount(), handles = soakHandleCount();
  std::printf("soak: %d threads and %d handles at the start (-1: not counted here)\n", threads, handles);
  if (threads < 1 || (handles < 0 && soakLibraryHandles() < 0)) {
    problem("the process's threads or handles cannot be counted");
  }

  const double begin = soakSeconds();
  double nextProgress = begin + 60;
  while (soakSeconds() - begin < seconds) {
    cycle(uniform(1000, 3500) / 1000.0);
    checkResources(threads, handles);
    if (soakSeconds() >= nextProgress) {
      std::printf("  %.0f s: %lld cycles, %lld values written, %lld lost, %lld problems\n",
                  soakSeconds() - begin, static_cast<long long>(totals.cycles),
                  static_cast<long long>(totals.valuesWritten),
                  static_cast<long long>(totals.valuesLost), static_cast<long long>(totals.problems));
      std::fflush(stdout);
      nextProgress += 60;
    }
  }
  const double elapsed = soakSeconds() - begin;
  if (totals.interruptsInGaps != 0) problem("interrupts signalled inside gaps");
  // Emulated under wine, the simulator's timer thread falls well short of ten times the rate;
  // any burst must still have raised it clearly.
  if (totals.bursts > 0 && totals.burstInterruptsPerSecond > 0 &&
      totals.burstInterruptsPerSecond < 1.25 * NominalInterruptsPerSecond) {
    problem("bursts did not raise the interrupt rate: at most " +
            std::to_string(static_cast<int>(totals.burstInterruptsPerSecond)) + " per second");
  }
  report(elapsed);
  return totals.problems == 0 ? 0 : 1;
}
