// The files of the opt-in recording, kept as a flight recorder keeps its own: every run is kept,
// the part being written under the name QOR_OMEGAPIO_RECORD gives, the earlier parts and runs
// beside it as <stem>.runNNNNNN.partNNNN<ext> (recording.csv: recording.run000007.part0002.csv),
// and the oldest removed first so that all of them stay within a bound on disk. A run is written
// in parts of a set size, so that the oldest hours of a long run can go while the newest stay.
// Java caller's thread at a start, the recording's writer thread at a change of part; never the
// output thread.
#pragma once

#include <cstddef>
#include <cstdint>

#define QOR_RECORDING_MAX_MB_VARIABLE "QOR_OMEGAPIO_RECORD_MAX_MB"
#define QOR_RECORDING_PART_MB_VARIABLE "QOR_OMEGAPIO_RECORD_PART_MB"
#define QOR_RECORDING_RUNS_VARIABLE "QOR_OMEGAPIO_RECORD_RUNS"

struct RecordingLimits {
  uint64_t maxBytes;   // every kept file of the recording with the part being written
  uint64_t partBytes;  // a part is closed, and the next begun, once it holds this much
  uint32_t maxRuns;    // runs kept, the one being written included
};

// 4 GB: a day of eight channels, with room on any disk a PC with the board has today.
constexpr RecordingLimits DefaultRecordingLimits = {4096ull << 20, 256ull << 20, 100};

// The limits the environment sets (megabytes, a decimal number; runs, a whole number), each
// unset, empty or unreadable one at its default, then held to what they can mean: a part at
// least 4 KB and at most half the bound, at least one run.
RecordingLimits recordingLimitsFromEnvironment();
RecordingLimits recordingLimitsHeld(RecordingLimits limits);

// The kept name of a part; false when it does not fit `size`.
bool recordingKeptName(const char* path, uint32_t run, uint32_t part, char* name, size_t size);
// The name a kept part was kept beside (recording.run000007.part0002.csv: recording.csv), with
// its run and part; false for a name not of that form or that does not fit `size`.
bool recordingPathOfKept(const char* kept, char* path, size_t size, uint32_t* run, uint32_t* part);
// Where the next part is made before it takes the recording's name (path + ".next").
bool recordingNextPartName(const char* path, char* name, size_t size);

// At a start: keeps what an earlier run left under `path` (its last part, under that part's kept
// name) and removes a next part that a change of part did not finish (it holds only the lines
// every part begins with). `run` gets the new run's number, one above every run kept. False
// when an earlier run's file is there but could not be kept (it is then left as it is).
bool recordingKeepEarlierRun(const char* path, uint32_t* run);

// What recordingRemoveOldest removed: how many files, their bytes, and the calendar span
// their lines covered (whole UTC seconds, `dated` when any removed file said its start).
struct RemovedRecordings {
  uint32_t files;
  uint64_t bytes;
  bool dated;
  int64_t fromSeconds;
  int64_t toSeconds;
};

// Removes the oldest kept parts of `path` (never the part under `path` itself) until they
// and a whole part fit within maxBytes, and they hold at most maxRuns runs with `run`, the run
// being written.
RemovedRecordings recordingRemoveOldest(const char* path, uint32_t run, const RecordingLimits& limits);

// UTC date and time of calendar seconds, as 2027-01-01T00:00:00Z, and back (false when the
// text is not of that form).
void formatUtc(int64_t calendarSeconds, char* text, size_t size);
bool parseUtc(const char* text, int64_t* calendarSeconds);
