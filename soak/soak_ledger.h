// What the soak queued in one run of the board, checked after the run's cleanup against
// what the simulated board recorded (its CSV) and what the library freed unwritten at the
// stop (soak_heap.h). Soak thread.
#pragma once

#include <cstdint>
#include <string>

#include "OutputEngineState.h"

// The CSV named by QOR_SIM_CSV; every check reads the lines added since the previous one.
void ledgerUseCsv(const char* path);

void ledgerBeginRun(int32_t channelCount);
// One block as queued on `channel`, as the output values it should become.
void ledgerQueued(int32_t channel, const float* values, int32_t count);
int64_t ledgerQueuedThisRun(int32_t channel);

struct RunCheck {
  int64_t queued;       // values queued in the run
  int64_t written;      // values recorded, the stop's zeros not counted
  int64_t freedAtStop;  // values freed unwritten at the stop (from the library's records)
  int64_t lost;         // values neither written in order nor freed at the stop; must be 0
  std::string problems; // empty when the run is sound
};

// After the run's cleanup: per channel in use, the recorded values must be the queued ones
// in order up to where the stop came, then one 0.0; the values freed at the stop must be
// exactly those never written; other channels record nothing.
RunCheck ledgerCheckRun(const int64_t freedUnwritten[MaxChannels]);
// After a start that failed: nothing may have been recorded since the last check.
std::string ledgerCheckNothingWritten();
