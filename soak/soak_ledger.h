// What the soak queued in one run of the board, checked after the run's cleanup against
// what the simulated board recorded (its CSV) and what the library freed unwritten at the
// stop (soak_heap.h). Soak thread.
#pragma once

#include <cstdint>
#include <string>

#include "OutputEngineState.h"
#include "soak_checks.h"

// The CSV named by QOR_SIM_CSV; every check reads the lines added since the previous one.
void ledgerUseCsv(const char* path);

void ledgerBeginRun(int32_t channelCount);
// One block as queued on `channel`, as the output values it should become.
void ledgerQueued(int32_t channel, const float* values, int32_t count);
int64_t ledgerQueuedThisRun(int32_t channel);

// After the run's cleanup: the values the simulator recorded in the run, checked against
// those queued and those freed unwritten at the stop (checkRecording of soak_checks.h; null
// where the library's heap is out of sight).
RunCheck ledgerCheckRun(const int64_t* freedUnwritten);
// After a start that failed: nothing may have been recorded since the last check.
std::string ledgerCheckNothingWritten();
