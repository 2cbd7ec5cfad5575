// Soak and fault runs of the analog output library on the simulated board: for a given time,
// start and stop cycles every few seconds on 0 to 8 channels, random blocks of 1 to 2000
// samples (also on channels not in use, which a run never plays and the next start frees),
// pauses in the feeding (underruns and holds), stretches of catch-up, stops mid-block,
// during a hold, with nothing queued and during an interrupt gap, failed starts through the
// simulator's fault variables, and interrupt bursts and gaps. After every cleanup it checks
// that nothing was lost (soak_ledger.h), that no heap block of the library is outstanding,
// and that the process's threads and handles are back where they started.
// Usage: omegapio_soak <seconds> <csv file> [seed] [library]
// Exit code 0 when every check held. The soak thread plays the Java caller's part.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "soak_cycle.h"
#include "soak_heap.h"
#include "soak_host.h"

namespace {

// After a cleanup, only the blocks queued on channels not in use may be left: the next start
// frees them.
void checkResources(int32_t threads, int32_t handles) {
  const HeapTally heap = heapTally();
  const int64_t left = soakBlocksLeftForNextStart();
  if (heap.liveBlocks != left || heap.liveQueuedBlocks != left) {
    soakProblem(std::to_string(heap.liveBlocks) + " heap blocks of the library outstanding after cleanup, " +
                std::to_string(left) + " expected (queued on channels not in use)");
  }
  if (heap.freedBeforeTheirEnd != 0 || heap.untrackedFrees != 0) {
    soakProblem(std::to_string(heap.freedBeforeTheirEnd) + " blocks freed before their end, " +
                std::to_string(heap.untrackedFrees) + " frees of blocks never allocated");
  }
  const int32_t threadsNow = soakThreadCount(), handlesNow = soakHandleCount();
  if (threadsNow != threads) {
    soakProblem("threads " + std::to_string(threadsNow) + ", at the start " + std::to_string(threads));
  }
  if (handles >= 0 && handlesNow != handles) {
    soakProblem("handles " + std::to_string(handlesNow) + ", at the start " + std::to_string(handles));
  }
  const int32_t libraryHandles = soakLibraryHandles();
  if (libraryHandles > 0) soakProblem(std::to_string(libraryHandles) + " handles of the library open");
}

void report(double seconds) {
  const HeapTally heap = heapTally();
  const SoakTotals& t = soakTotals;
  auto n = [](int64_t v) { return static_cast<long long>(v); };
  std::string byChannels;
  for (int64_t cycles : t.cyclesByChannels) byChannels += (byChannels.empty() ? "" : " ") + std::to_string(cycles);
  std::printf(
      "soak: %.0f s, %lld start/stop cycles (%lld failed starts, %lld refused)\n"
      "  cycles by channel count 0 to 8: %s\n"
      "  blocks on channels not in use: %lld (never written, freed by the next start); %lld holds"
      " released by one\n"
      "  values: %lld queued in %lld blocks, %lld written, %lld freed unwritten at stops, %lld lost\n"
      "  underruns %lld, holds %lld, catch-up stretches %lld\n"
      "  stops: %lld mid-block, %lld in a hold, %lld with nothing queued, %lld in an interrupt gap;"
      " longest cleanup %.0f ms\n"
      "  faults injected: %lld (%lld bursts at %ux for %u ms, %lld measured to the end, %lld cut"
      " short, highest rate due %.0f/s; %lld gaps of %u ms, %lld measured to the end, %lld"
      " cut short, %lld interrupts inside them; %lld failed starts)\n"
      "  peak memory: library heap %lld bytes in %lld allocations; process %lld KiB\n"
      "  problems: %lld\n",
      seconds, n(t.cycles), n(t.failedStarts), n(t.refusedStarts), byChannels.c_str(),
      n(t.unusedBlocks), n(t.releasesByUnusedChannel), n(t.valuesQueued),
      n(t.blocksQueued), n(t.valuesWritten), n(t.valuesFreedAtStops), n(t.valuesLost),
      n(t.underruns), n(t.holds), n(t.catchUps), n(t.stopsMidBlock), n(t.stopsInHold),
      n(t.stopsEmpty), n(t.stopsInGap), t.maxCleanupMs, n(t.bursts + t.gaps + t.failedStarts),
      n(t.bursts), SoakBurstMultiple, SoakBurstMs, n(t.burstsMeasured), n(t.burstsCutShort),
      t.burstInterruptsPerSecond, n(t.gaps), SoakGapMs, n(t.gapsMeasured), n(t.gapsCutShort),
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
  soakSetEnv("QOR_SIM_CSV", argv[2]);
  for (const char* setting : {"QOR_SIM_DRIVER_FAIL", "QOR_SIM_NO_BOARD", "QOR_SIM_NO_INTERRUPTS"}) {
    soakSetEnv(setting, nullptr);
  }
  if (!soakLoad(argc > 4 ? argv[4] : nullptr)) return 2;
  soakBegin(seed, argv[2]);
  std::printf("soak: %.0f s, seed %u\n", seconds, seed);

  // A failed start first: it opens the simulator's CSV, which stays open for the process.
  soakFailedStart();
  const int32_t threads = soakThreadCount(), handles = soakHandleCount();
  std::printf("soak: %d threads and %d handles at the start (-1: not counted here)\n", threads, handles);
  if (threads < 1 || (handles < 0 && soakLibraryHandles() < 0)) {
    soakProblem("the process's threads or handles cannot be counted");
  }

  const double begin = soakSeconds();
  double nextProgress = begin + 60;
  while (soakSeconds() - begin < seconds) {
    soakCycle(soakUniform(1000, 3500) / 1000.0);
    checkResources(threads, handles);
    if (soakSeconds() >= nextProgress) {
      std::printf("  %.0f s: %lld cycles, %lld values written, %lld lost, %lld problems\n",
                  soakSeconds() - begin, static_cast<long long>(soakTotals.cycles),
                  static_cast<long long>(soakTotals.valuesWritten),
                  static_cast<long long>(soakTotals.valuesLost),
                  static_cast<long long>(soakTotals.problems));
      std::fflush(stdout);
      nextProgress += 60;
    }
  }
  const double elapsed = soakSeconds() - begin;
  if (soakTotals.interruptsInGaps != 0) soakProblem("interrupts signalled inside gaps");
  // A long run that measured no fault of a kind to its end has not checked that kind.
  if (elapsed >= 60 && (soakTotals.burstsMeasured == 0 || soakTotals.gapsMeasured == 0)) {
    soakProblem("no burst or no gap measured to its end");
  }
  // Emulated under wine, the simulator's timer thread falls well short of ten times the rate;
  // what it was set to must still have risen clearly.
  if (soakTotals.bursts > 0 && soakTotals.burstInterruptsPerSecond > 0 &&
      soakTotals.burstInterruptsPerSecond < 1.25 * SoakNominalInterruptsPerSecond) {
    soakProblem("bursts did not raise the interrupt rate: at most " +
                std::to_string(static_cast<int>(soakTotals.burstInterruptsPerSecond)) + " per second");
  }
  report(elapsed);
  return soakTotals.problems == 0 ? 0 : 1;
}
