// The opt-in recording of a run: with QOR_OMEGAPIO_RECORD=<file> set at native_init, every
// value the output thread writes, in the simulator's CSV form (time_s,channel,value), and
// what explains a stutter as '#' lines (holds, catch-up, clock checks, waits that merged
// interrupts, the timer's rate measured from the waits' spacing, no interrupts after the start;
// docs/plot-recording.md). Every run is kept, within a bound on disk (recording_files.h). The
// output thread only puts fixed-size records into a
// ring in memory, without a lock and without allocating; a writer thread of the recording
// empties the ring into the file about every 100 ms. Unset, nothing is opened or started and
// each record call is one test of a flag.
#pragma once

#include <cstdint>

#include "platform.h"
#include "recording_files.h"

#define QOR_RECORDING_VARIABLE "QOR_OMEGAPIO_RECORD"

// Records the ring holds by default: 40 s of 8 channels at the nominal pace.
constexpr uint32_t RecordingRingRecords = 65536;
constexpr uint32_t RecordingWriterPeriodMs = 100;

// True from recordingStart to recordingStop while a recording is open. Written only while no
// output thread runs; the thread's creation publishes it.
extern bool recordingOn;

// Java caller's thread (startBoard), before the output thread is created: keeps the recording
// an earlier run left under the name QOR_OMEGAPIO_RECORD gives, opens that name anew for this
// run, removes the oldest kept recordings beyond the limits the environment sets, and starts
// the writer. Nothing when the variable is unset or empty; a file that cannot be kept or
// opened prints one line on standard output and the run goes on without a recording.
void recordingStartFromEnvironment(int32_t channelCount);
// The same for a given file, ring size (a power of two) and limits; false when nothing was
// started.
bool recordingStartWithin(const char* path, int32_t channelCount, uint32_t ringRecords,
                          RecordingLimits limits);
// With the default limits.
bool recordingStart(const char* path, int32_t channelCount, uint32_t ringRecords);
// The line the last start printed about its recording ("" for none), once: the 64-bit DLL's
// helper, whose own standard output goes nowhere, hands it to the DLL to print.
const char* recordingStartLine();
// The line the writer printed when the recording could not be written any more, once ("" when
// none since the last call): the 64-bit DLL's helper hands it to the DLL to print. Any thread.
const char* recordingCutLine();
// Java caller's thread, after the output thread has ended (or was never started): the writer
// empties the ring, writes the end line, closes the file and ends. Nothing when none is open.
void recordingStop();

// Output thread only, each a flag test when no recording is open.
void recordingWaited(WaitResult waited);
void recordingValue(int32_t channel, float value);
void recordingDequeued(int32_t channel, bool gotBlock);
void recordingPace();
void recordingClockCheck(int64_t elapsedSeconds, bool dividerSet, uint16_t divider);
void recordingStopping();

inline void recordWait(WaitResult waited) {
  if (recordingOn) recordingWaited(waited);
}
inline void recordValue(int32_t channel, float value) {
  if (recordingOn) recordingValue(channel, value);
}
// After a dequeue: none taken means the hold is on (an empty queue sets it).
inline void recordDequeue(int32_t channel, bool gotBlock) {
  if (recordingOn) recordingDequeued(channel, gotBlock);
}
// At each reload of the countdown: catch-up's level and the divider from here on.
inline void recordPace() {
  if (recordingOn) recordingPace();
}
inline void recordClockCheck(int64_t elapsedSeconds, bool dividerSet, uint16_t divider) {
  if (recordingOn) recordingClockCheck(elapsedSeconds, dividerSet, divider);
}
// Before the stop's zeros: their time.
inline void recordStopping() {
  if (recordingOn) recordingStopping();
}
