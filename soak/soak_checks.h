// The soak's verdicts on what it measured, apart from how it measured it: each check is a
// function of the measurements alone, so that tests/soak can feed it fabricated ones and
// show it failing on the fault it exists for. Soak thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "OutputEngineState.h"
#include "soak_heap.h"

constexpr double SoakNominalInterruptsPerSecond = 4000.0;
constexpr uint32_t SoakBurstMs = 1000, SoakGapMs = 2000;
// ---- per target: the rate of a burst, in nominal rates ----
#if defined(_WIN32)
// Under wine the simulator's timer thread is emulated and signals 15 000 to 20 000 interrupts
// a second at best, on a quiet machine: three times the rate it keeps up with under load too.
constexpr uint32_t SoakBurstMultiple = 3;
#else
constexpr uint32_t SoakBurstMultiple = 10;
#endif
// ---- end per target ----

// ---- bursts and gaps of the simulator's interrupt timer ------------------------------------

// One burst as the soak sampled the simulator's counters (sim_api.h), on the soak's clock
// (seconds): at the two ends of a window inside the burst, away from its edges.
struct BurstSamples {
  uint32_t multiple;  // the rate asked for, in nominal rates
  double askedAt;
  double firstAt, lastAt;  // the window; firstAt < 0: never sampled
  uint32_t signalledFirst, signalledLast;  // interrupts signalled since load
  uint32_t dueFirst, dueLast;              // those and the ones the timer runs late with
  bool toTheEnd;  // the window ran to its end: no stop or next fault came first
};

enum class BurstOutcome {
  Passed,       // measured: the rate signalled rose as asked
  TooSlow,      // measured: it did not (a problem)
  CutShort,     // not measured: a stop or the next fault came first
  TimerBehind,  // not measured: the timer signalled under 3/4 of the interrupts due
  SampledLate,  // not measured: the window is not inside the burst, or under half of it
};

struct BurstVerdict {
  BurstOutcome outcome;
  double signalledPerSecond;  // over the window; 0 when never sampled
  std::string problem;        // empty unless TooSlow
};

// A burst is rated on the interrupts signalled alone. The interrupts due only tell whether
// the timer kept up: one short of processor time (emulated under wine, or on a loaded
// machine) falls behind whatever its rate, so its burst is not measured rather than passed.
// A measured burst passes at half the rate asked or more.
BurstVerdict judgeBurst(const BurstSamples& burst);

// One gap (no interrupts for SoakGapMs) as the soak sampled the interrupts signalled, in a
// window from half a second after it was asked for.
struct GapSamples {
  double askedAt;
  double firstAt, lastAt;  // firstAt < 0: never sampled (cut short before)
  uint32_t signalledFirst, signalledLast;
  bool toTheEnd;
};

enum class GapOutcome {
  Passed,       // no interrupt in the window, which ran to its end
  Interrupted,  // interrupts in the window, whether it ran to its end or not (a problem)
  CutShort,     // no interrupt in what was sampled before a stop or the next fault
  SampledLate,  // not measured: the window ran past the gap's end
};

struct GapVerdict {
  GapOutcome outcome;
  int64_t interrupts;   // signalled in the window
  std::string problem;  // empty unless Interrupted
};

GapVerdict judgeGap(const GapSamples& gap);

// The outcomes of every burst and gap the soak asked for.
struct FaultTally {
  int64_t bursts, burstsMeasured, burstsTooSlow, burstsCutShort, burstsTimerBehind, burstsSampledLate;
  double burstLowestRate, burstHighestRate;  // signalled per second, over the measured bursts
  int64_t gaps, gapsMeasured, gapsInterrupted, gapsCutShort, gapsSampledLate;
  int64_t interruptsInGaps;
};

void tallyBurst(FaultTally* tally, const BurstVerdict& verdict);
void tallyGap(FaultTally* tally, const GapVerdict& verdict);
// At the soak's end: a run of 60 s or more has checked bursts and gaps only if it measured
// at least one of each. Empty when it did, or when the run was shorter.
std::string checkFaultsMeasured(const FaultTally& tally, double seconds);

// ---- the values of one run of the board ----------------------------------------------------

struct RunCheck {
  int64_t queued;       // values queued in the run
  int64_t written;      // values recorded, the stop's zeros not counted
  int64_t freedAtStop;  // values freed unwritten at the stop (from the library's records)
  int64_t lost;         // values neither written in order nor freed at the stop; must be 0
  std::string problems; // empty when the run is sound
};

// After the run's cleanup: per channel in use, the recorded values must be the queued ones
// in order up to where the stop came, then one 0.0; the values freed at the stop must be
// exactly those never written; other channels record nothing and free nothing at the stop.
// `recorded` is what the simulator's CSV gained in the run. `freedUnwritten` null: the
// library's heap is out of sight (the 64-bit DLL's engine runs in its helper), so the values
// never written are taken as freed at the stop, and only values out of order count as lost.
RunCheck checkRecording(int32_t channelsInUse, const std::vector<float> queued[MaxChannels],
                        const std::vector<float> recorded[MaxChannels],
                        const int64_t* freedUnwritten);
// After a start that failed: nothing may have been recorded.
std::string checkNothingRecorded(const std::vector<float> recorded[MaxChannels]);

// ---- the process after a cleanup -----------------------------------------------------------

// Threads and open handles of the process (Linux: file descriptors), handles the library
// itself holds, and helper processes it runs; -1 where the platform cannot tell or the
// library has none.
struct ProcessCounts {
  int32_t threads, handles, libraryHandles, helpers;
};

// After a cleanup, only the blocks queued on channels not in use may be left (the next start
// frees them, two heap blocks each), no block may have been freed with values left outside a
// stop, and the threads, handles and helper processes must be as at the start. `heap` null:
// the library's heap is out of sight, and not checked.
std::string checkResources(const HeapTally* heap, int64_t blocksLeftForNextStart, ProcessCounts now,
                           ProcessCounts atStart);
