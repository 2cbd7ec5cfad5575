// Soak and fault runs of the analog output library on the simulated board: for a given time,
// start and stop cycles every few seconds on 0 to 8 channels, random blocks of 1 to 2000
// samples (also on channels not in use, which a run never plays and the next start frees),
// pauses in the feeding (underruns and holds), stretches of catch-up, stops mid-block,
// during a hold, with nothing queued and during an interrupt gap, failed starts through the
// simulator's fault variables, and interrupt bursts and gaps. After every cleanup it checks
// that nothing was lost, that no heap block of the library is outstanding, and that the
// process's threads and handles are back where they started; it judges every burst and gap
// as it ends (soak_checks.h).
// Usage: omegapio_soak <seconds> <csv file> [seed] [library]
// Exit code 0 when every check held. The soak thread plays the Java caller's part.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "soak_cycle.h"
#include "soak_heap.h"
#include "soak_host.h"

namespace {

ProcessCounts processCounts() {
  return ProcessCounts{soakThreadCount(), soakHandleCount(), soakLibraryHandles(), soakHelperCount()};
}

void report(double seconds) {
  const HeapTally heap = heapTally();
  const std::string libraryHeap =
      soakHeapTracked() ? std::to_string(heap.peakBytes) + " bytes in " + std::to_string(heap.allocations) +
                              " allocations"
                        : "not applicable (in the helper process)";
  const SoakTotals& t = soakTotals;
  auto n = [](int64_t v) { return static_cast<long long>(v); };
  std::string byChannels;
  for (int64_t cycles : t.cyclesByChannels) byChannels += (byChannels.empty() ? "" : " ") + std::to_string(cycles);
  const FaultTally& f = t.faults;
  std::printf(
      "soak: %.0f s, %lld start/stop cycles (%lld failed starts, %lld refused)\n"
      "  cycles by channel count 0 to 8: %s\n"
      "  blocks on channels not in use: %lld (never written, freed by the next start); %lld holds"
      " released by one\n"
      "  values: %lld queued in %lld blocks, %lld written, %lld %s unwritten at stops, %lld lost\n"
      "  underruns %lld, holds %lld, catch-up stretches %lld\n"
      "  stops: %lld mid-block, %lld in a hold, %lld with nothing queued, %lld in an interrupt gap;"
      " longest cleanup %.0f ms\n"
      "  faults injected: %lld (%lld bursts, %lld gaps, %lld failed starts)\n"
      "  bursts at %ux for %u ms: %lld measured (signalled %.0f to %.0f a second), %lld of them"
      " too slow; not measured: %lld cut short, %lld with the timer far behind, %lld sampled late\n"
      "  gaps of %u ms: %lld measured, %lld with interrupts inside (%lld in all); not measured:"
      " %lld cut short, %lld sampled late\n"
      "  peak memory: library heap %s; process %lld KiB\n"
      "  problems: %lld\n",
      seconds, n(t.cycles), n(t.failedStarts), n(t.refusedStarts), byChannels.c_str(),
      n(t.unusedBlocks), n(t.releasesByUnusedChannel), n(t.valuesQueued),
      n(t.blocksQueued), n(t.valuesWritten), n(t.valuesFreedAtStops),
      soakHeapTracked() ? "freed" : "left", n(t.valuesLost),
      n(t.underruns), n(t.holds), n(t.catchUps), n(t.stopsMidBlock), n(t.stopsInHold),
      n(t.stopsEmpty), n(t.stopsInGap), t.maxCleanupMs, n(f.bursts + f.gaps + t.failedStarts),
      n(f.bursts), n(f.gaps), n(t.failedStarts), SoakBurstMultiple, SoakBurstMs, n(f.burstsMeasured),
      f.burstLowestRate, f.burstHighestRate, n(f.burstsTooSlow), n(f.burstsCutShort),
      n(f.burstsTimerBehind), n(f.burstsSampledLate), SoakGapMs, n(f.gapsMeasured),
      n(f.gapsInterrupted), n(f.interruptsInGaps), n(f.gapsCutShort), n(f.gapsSampledLate),
      libraryHeap.c_str(), n(soakPeakMemoryKiB()), n(t.problems));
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
  const ProcessCounts atStart = processCounts();
  std::printf("soak: %d threads, %d handles, %d of the library's, %d helper processes at the start"
              " (-1: not counted here)\n",
              atStart.threads, atStart.handles, atStart.libraryHandles, atStart.helpers);
  if (atStart.threads < 1 || (atStart.handles < 0 && atStart.libraryHandles < 0)) {
    soakProblem("the process's threads or handles cannot be counted");
  }

  const double begin = soakSeconds();
  double nextProgress = begin + 60;
  while (soakSeconds() - begin < seconds) {
    soakCycle(soakUniform(1000, 3500) / 1000.0);
    const HeapTally heap = heapTally();
    const std::string resources =
        checkResources(soakHeapTracked() ? &heap : nullptr, soakBlocksLeftForNextStart(), processCounts(), atStart);
    if (!resources.empty()) soakProblem(resources);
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
  const std::string left = soakUnload();
  if (!left.empty()) soakProblem(left);
  const std::string unmeasured = checkFaultsMeasured(soakTotals.faults, elapsed);
  if (!unmeasured.empty()) soakProblem(unmeasured);
  report(elapsed);
  return soakTotals.problems == 0 ? 0 : 1;
}
