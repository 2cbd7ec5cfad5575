// One start and stop cycle of the soak: see soak_cycle.h.
#include "soak_cycle.h"

#include <jni.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "soak_heap.h"
#include "soak_host.h"
#include "soak_ledger.h"

SoakTotals soakTotals;

namespace {

// Powers of two: every queued sample converts to its float exactly.
const double Factors[MaxChannels] = {1.0, -1.0, 0.5, 2.0, -0.25, 4.0, 1.0, -2.0};
constexpr int32_t MaxBlock = 2000;
constexpr int32_t HoldRelease = 31;        // blocks in one queue that release the hold
constexpr int32_t CatchUpStart = 41;       // channel 0 blocks that turn catch-up on
constexpr uint32_t TickMs = 10;

SoakTotals& totals = soakTotals;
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

void problem(const std::string& what) { soakProblem(what); }

// ---- one run of the board ----------------------------------------------------------------

struct Run {
  int32_t channels;               // in use in this run
  int64_t unusedBlocks;           // queued on channels not in use in this run
  jint nextSample[MaxChannels];   // per channel, across runs: 1 .. 2000000 and round again
  uint32_t writesAtStart[MaxChannels];
  bool dry[MaxChannels];
  bool holding;
  bool gapUnderWay, burstUnderWay;
  GapSamples gap;
  BurstSamples burst;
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
  if (channel < run.channels) {
    ledgerQueued(channel, values.data(), size);
  } else {
    run.unusedBlocks += 1;  // never played: not in the ledger
    totals.unusedBlocks += 1;
  }
  heapBeginQueue(channel);
  soakQueue(channel, samples.data(), size);
  heapEndQueue();
  totals.blocksQueued += 1;
}

int64_t backlog(int32_t channel) {
  return ledgerQueuedThisRun(channel) -
         static_cast<int64_t>(soakSimWrites(static_cast<uint16_t>(channel)) - run.writesAtStart[channel]);
}

// Keeps every channel in use at least `lowWater` values ahead of the output; now and then a
// block on a channel not in use.
void feed(int64_t lowWater) {
  for (int32_t c = 0; c < run.channels; ++c) {
    while (backlog(c) < lowWater) queueBlock(c, randomBlockSize());
  }
  if (run.channels < MaxChannels && chance(0.01)) {
    queueBlock(uniform(run.channels, MaxChannels - 1), randomBlockSize());
  }
}

// Queues blocks of up to `largest` samples on channel 0 until its queue holds `blocks`. A
// queue that does not grow is a problem, not a hang.
void fillChannelZero(int32_t blocks, int32_t largest) {
  for (int32_t tries = 0; soakQueueLevel() < blocks; ++tries) {
    if (tries == 10 * blocks) {
      problem("channel 0's queue level does not reach " + std::to_string(blocks));
      return;
    }
    queueBlock(0, randomBlockSize(largest));
  }
}

// Releases the hold: channel 0's queue past 30 blocks (small ones, so it plays down again).
void prime() { fillChannelZero(HoldRelease, 50); }

// A channel in use that has played all it was given has run dry: the next step holds every
// channel. Counts each channel's running dry and each hold that follows.
void watchUnderruns() {
  bool anyDry = false;
  for (int32_t c = 0; c < run.channels; ++c) {
    const bool dry = ledgerQueuedThisRun(c) > 0 && backlog(c) <= 0;
    if (dry && !run.dry[c]) totals.underruns += 1;
    run.dry[c] = dry;
    anyDry |= dry;
  }
  if (anyDry && !run.holding) totals.holds += 1;
  run.holding = anyDry;
}

// The end of a fault's measurement: to the end of its window, or cut short by a stop or by
// the next fault. The counters are read before the clock, so that they lie inside the window.
void endGap(bool toTheEnd) {
  if (!run.gapUnderWay) return;
  run.gapUnderWay = false;
  if (run.gap.firstAt >= 0) {
    run.gap.signalledLast = soakSimSignals();
    run.gap.lastAt = soakSeconds();
  }
  run.gap.toTheEnd = toTheEnd;
  const GapVerdict verdict = judgeGap(run.gap);
  tallyGap(&totals.faults, verdict);
  if (!verdict.problem.empty()) problem(verdict.problem);
}

void endBurst(bool toTheEnd) {
  if (!run.burstUnderWay) return;
  run.burstUnderWay = false;
  if (run.burst.firstAt >= 0) {
    run.burst.signalledLast = soakSimSignals();
    run.burst.dueLast = soakSimDue();
    run.burst.lastAt = soakSeconds();
  }
  run.burst.toTheEnd = toTheEnd;
  const BurstVerdict verdict = judgeBurst(run.burst);
  tallyBurst(&totals.faults, verdict);
  if (!verdict.problem.empty()) problem(verdict.problem);
}

bool faultUnderWay() { return run.gapUnderWay || run.burstUnderWay; }

// The simulator's faults, sampled away from their edges: a gap from 0.5 to 1.5 s after it
// was asked for, a burst from 0.1 to 0.9 s. The clock is read before the counters.
void watchFaults() {
  const double now = soakSeconds();
  if (run.gapUnderWay && run.gap.firstAt < 0 && now >= run.gap.askedAt + 0.5) {
    run.gap.firstAt = now;
    run.gap.signalledFirst = soakSimSignals();
  } else if (run.gapUnderWay && run.gap.firstAt >= 0 && now >= run.gap.askedAt + 1.5) {
    endGap(true);
  }
  if (run.burstUnderWay && run.burst.firstAt < 0 && now >= run.burst.askedAt + 0.1) {
    run.burst.firstAt = now;
    run.burst.signalledFirst = soakSimSignals();
    run.burst.dueFirst = soakSimDue();
  } else if (run.burstUnderWay && run.burst.firstAt >= 0 && now >= run.burst.askedAt + 0.9) {
    endBurst(true);
  }
}

// A new fault replaces the one under way. The clock is read before the request: the timer
// takes the fault up then or later, so it lasts at least until askedAt plus its length.
void injectGap() {
  endGap(false);
  endBurst(false);
  run.gap = GapSamples{soakSeconds(), -1, -1, 0, 0, false};
  soakSimFault(0, SoakGapMs);
  totals.faults.gaps += 1;
  run.gapUnderWay = true;
}

void injectBurst() {
  endGap(false);
  endBurst(false);
  run.burst = BurstSamples{SoakBurstMultiple, soakSeconds(), -1, -1, 0, 0, 0, 0, false};
  soakSimFault(SoakBurstMultiple, SoakBurstMs);
  totals.faults.bursts += 1;
  run.burstUnderWay = true;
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

jint start(int32_t channels) {
  heapSetStarting(true);
  const jint code = soakInit(channels, Factors);
  heapSetStarting(false);
  return code;
}

void failedStart(int32_t channels) {
  const bool noBoard = chance(0.5);
  const char* setting = noBoard ? "QOR_SIM_NO_BOARD" : "QOR_SIM_DRIVER_FAIL";
  soakSetEnv(setting, "1");
  const jint code = start(channels);
  soakSetEnv(setting, nullptr);
  totals.failedStarts += 1;
  if (code != (noBoard ? 3 : 2)) problem(std::string(setting) + ": start code " + std::to_string(code));
  const std::string written = ledgerCheckNothingWritten();
  if (!written.empty()) problem(written);
}

enum StopKind { StopMidBlock, StopInHold, StopEmpty, StopInGap };

// At the run's first feeding, while the start's hold is on: 31 blocks on a channel not in
// use must release it for the channels in use. Skipped when a queue in use passed 30 blocks
// by itself.
void releaseThroughUnusedChannel(int64_t lowWater) {
  feed(lowWater);
  const uint32_t before = soakSimWrites(0);
  tickFor(0.1);  // 20 steps
  if (soakSimWrites(0) != before) return;
  const int32_t unused = uniform(run.channels, MaxChannels - 1);
  for (int32_t b = 0; b < HoldRelease; ++b) queueBlock(unused, randomBlockSize(50));
  const double giveUp = soakSeconds() + 3;
  while (soakSimWrites(0) == before && soakSeconds() < giveUp) tick();
  if (soakSimWrites(0) == before) {
    problem(std::to_string(HoldRelease) + " blocks on channel " + std::to_string(unused) +
            ", not in use, did not release the hold");
  } else {
    totals.releasesByUnusedChannel += 1;
  }
}

// Feeds the run for `seconds`, and on until a fault under way has been measured, with pauses
// (underruns and holds) and catch-up stretches; a burst and a gap may come at random moments.
void play(double seconds) {
  const double end = soakSeconds() + seconds;
  const double burstAt = chance(0.4) ? soakSeconds() + seconds * uniform(0, 90) / 100.0 : -1;
  const double gapAt = chance(0.3) ? soakSeconds() + seconds * uniform(0, 90) / 100.0 : -1;
  bool burstDone = false, gapDone = false;
  const int64_t lowWater = uniform(100, 400);  // values: half a second to two at the nominal pace
  if (run.channels > 0 && run.channels < MaxChannels && chance(0.5)) {
    releaseThroughUnusedChannel(lowWater);
  } else {
    prime();
  }
  while (soakSeconds() < end || faultUnderWay()) {
    const double now = soakSeconds();
    if (burstAt >= 0 && !burstDone && now >= burstAt) injectBurst(), burstDone = true;
    if (gapAt >= 0 && !gapDone && now >= gapAt) injectGap(), gapDone = true;
    if (chance(0.01)) {
      tickFor(uniform(300, 2500) / 1000.0);  // a pause in the feeding
      prime();
    } else if (chance(0.005)) {
      fillChannelZero(CatchUpStart + uniform(0, 10), 20);
      totals.catchUps += 1;
    }
    feed(lowWater);
    tick();
  }
}

void cycle(double seconds) {
  totals.cycles += 1;
  const int32_t channels = uniform(0, MaxChannels);
  totals.cyclesByChannels[channels] += 1;
  if (chance(0.2)) failedStart(channels);

  const jint code = start(channels);
  // Every start not refused frees what the previous run left queued on channels not in use.
  const int64_t left = heapTally().liveQueuedBlocks;
  if (soakHeapTracked() && left != 0) {
    problem(std::to_string(left) + " heap blocks of queued blocks still there after a start");
  }
  run.channels = channels;
  run.unusedBlocks = 0;
  if (code != 0) {
    problem("start code " + std::to_string(code));
    return;
  }
  if (chance(0.1)) {
    totals.refusedStarts += 1;
    const jint again = soakInit(channels, Factors);
    if (again != 1) problem("a start during a run gave " + std::to_string(again));
  }
  ledgerBeginRun(channels);
  for (int32_t c = 0; c < MaxChannels; ++c) {
    run.writesAtStart[c] = soakSimWrites(static_cast<uint16_t>(c));
    run.dry[c] = false;
  }
  run.holding = false;
  run.gapUnderWay = run.burstUnderWay = false;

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
      while (!run.holding && run.channels > 0 && soakSeconds() < giveUp) tick();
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

  endGap(false);
  endBurst(false);
  const double begin = soakSeconds();
  heapSetStopping(true);
  const jint closed = soakCleanup();
  heapSetStopping(false);
  const double cleanupMs = (soakSeconds() - begin) * 1000.0;
  if (cleanupMs > totals.maxCleanupMs) totals.maxCleanupMs = cleanupMs;
  if (closed != 0) problem("cleanup returned " + std::to_string(closed));

  int64_t freed[MaxChannels];
  heapTakeStopFrees(freed);
  const RunCheck check = ledgerCheckRun(soakHeapTracked() ? freed : nullptr);
  totals.valuesQueued += check.queued;
  totals.valuesWritten += check.written;
  totals.valuesFreedAtStops += check.freedAtStop;
  totals.valuesLost += check.lost;
  if (!check.problems.empty()) problem(check.problems);
}

}  // namespace

void soakBegin(uint32_t seed, const char* csvPath) {
  rng.seed(seed);
  ledgerUseCsv(csvPath);
  for (int32_t c = 0; c < MaxChannels; ++c) run.nextSample[c] = 1 + 1000 * c;
}

void soakFailedStart() { failedStart(MaxChannels); }

int64_t soakBlocksLeftForNextStart() { return 2 * run.unusedBlocks; }

void soakCycle(double seconds) { cycle(seconds); }

int32_t soakUniform(int32_t low, int32_t high) { return uniform(low, high); }

void soakProblem(const std::string& what) {
  soakTotals.problems += 1;
  std::printf("PROBLEM (cycle %lld): %s\n", static_cast<long long>(soakTotals.cycles), what.c_str());
  std::fflush(stdout);
}
