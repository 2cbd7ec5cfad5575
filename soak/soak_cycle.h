// One start and stop cycle of the soak on 0 to 8 channels, and the tallies of all cycles: the
// feeding (random blocks, also on channels not in use, pauses, catch-up stretches), the
// simulator's faults and their measurement, the stop of one of four kinds, and the check of
// the run after its cleanup (soak_ledger.h, soak_checks.h). Soak thread.
#pragma once

#include <cstdint>
#include <string>

#include "OutputEngineState.h"
#include "soak_checks.h"

struct SoakTotals {
  int64_t cycles, failedStarts, refusedStarts;
  int64_t cyclesByChannels[MaxChannels + 1];
  FaultTally faults;  // the simulator's bursts and gaps, and how each was measured
  // Blocks queued on channels not in use: never played, freed by the next start.
  int64_t unusedBlocks;
  int64_t releasesByUnusedChannel;  // holds released by 31 blocks on a channel not in use
  int64_t stopsMidBlock, stopsInHold, stopsEmpty, stopsInGap;
  int64_t underruns, holds, catchUps;
  int64_t blocksQueued, valuesQueued, valuesWritten, valuesFreedAtStops, valuesLost;
  int64_t problems;
  double maxCleanupMs;
};

extern SoakTotals soakTotals;

// Before the first cycle: the seed of every random choice, and the simulator's CSV.
void soakBegin(uint32_t seed, const char* csvPath);
// A start made to fail through QOR_SIM_DRIVER_FAIL or QOR_SIM_NO_BOARD.
void soakFailedStart();
// A start, about `seconds` of feeding (none for some), a stop, and the run's check.
void soakCycle(double seconds);
// Library heap blocks that the last cycle left for the next start to free (the blocks it
// queued on channels not in use, two allocations each).
int64_t soakBlocksLeftForNextStart();
// A random whole number from low to high.
int32_t soakUniform(int32_t low, int32_t high);
// Counts and prints a problem; the soak then ends with exit code 1.
void soakProblem(const std::string& what);
