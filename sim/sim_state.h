// The simulated board's one state record and the parts that act on it. Shared by the
// Windows PIODA.dll and the Linux library; the operating system is behind sim_platform.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "sim_platform.h"

constexpr int SimChannels = 8;
constexpr uint32_t SimIoBase = 0xD800;
constexpr double SimTimerClockHz = 4000000.0;  // the board timer's input clock

// When each interrupt of a running timer is due. Counted from the schedule's origin
// (interrupt startInterrupt + k, k from 1): the first faultInterrupts come one faultPeriod
// apart from startTicks, the rest one period apart from faultEndTicks. With no fault,
// faultInterrupts is 0 and faultEndTicks is startTicks: interrupt k at start + k periods.
struct SimSchedule {
  int64_t startTicks;
  uint64_t startInterrupt;  // interrupts signalled before the origin
  double periodTicks;
  double faultPeriodTicks;
  uint64_t faultInterrupts;
  int64_t faultEndTicks;
};

struct SimBoard {
  // Clock: monotonic ticks, origin when the simulator was loaded.
  double ticksPerSecond;
  int64_t originTicks;

  // Timer: rate from the last programmed count; the thread runs between PIODA_IntInstall
  // and pioInterruptRemove / pioDriverClose.
  uint32_t timerCount;
  SimLock timerLock;  // start and stop may come from the Java and the output thread
  PlatformEvent interruptEvent;
  SimThread timerThread;
  bool timerRunning;
  std::atomic<bool> timerStopRequested;
  std::atomic<uint32_t> signalsSent;   // since the simulator was loaded
  SimSchedule schedule;                // of the running timer; the timer thread rebases it
  SimLock scheduleLock;                // at a fault, under this lock (never held across a wait)
  std::atomic<uint32_t> timerSignals;  // signalled since the running timer started
  // The stand-in's own lateness in the running timer: interrupts signalled more than a
  // period after they were due (the board's never are), and the largest lateness.
  uint32_t lateSignals;
  int64_t maxLateTicks;
  // A fault asked for and not yet taken up by the timer thread: rate multiple (0: a gap)
  // in the high 32 bits, duration in milliseconds in the low ones; 0 when none.
  std::atomic<uint64_t> faultRequest;

  // Recording of every written value.
  std::atomic<uint32_t> writes[SimChannels];
  SimLock csvLock;  // the CSV file is written by the output thread, flushed by others
  FILE* csv;
  bool csvTried;  // the file is opened once per process, at the first driver open
};

extern SimBoard sim;

// pioda_sim.cpp: load and unload of the simulator (DllMain, or the Linux library's
// constructor and destructor).
void simLoad();
void simUnload();

// sim_env.cpp: set, and not "0"; read at each use.
bool simEnvFlag(const char* name);
// QOR_SIM_INTERRUPT_RATE_FACTOR: the timer interrupts at this multiple of 4 MHz / count, 2
// or 0.5 say (a board whose timer clock is off); 1 when unset or out of the bounds.
constexpr double MinInterruptRateFactor = 0.01;
constexpr double MaxInterruptRateFactor = 100.0;
double simInterruptRateFactor();

// sim_clock.cpp
void simClockStart();
double simSecondsAt(int64_t ticks);

// sim_timer.cpp: the interrupt source. Caller's thread; start stops any running timer first.
bool simTimerStart(PlatformEvent event);
void simTimerStop();
uint32_t simTimerLag();  // interrupts due but not yet signalled; 0 with no timer running
// Any thread: from now on the running timer interrupts at `rateMultiple` times its rate (0:
// not at all) for `durationMs`, then at its rate again. Ignored with no timer running.
void simTimerFault(uint32_t rateMultiple, uint32_t durationMs);

// sim_recorder.cpp: the CSV named by QOR_SIM_CSV and the write counters.
void simRecorderOpen();
void simRecordWrite(uint16_t channel, float value);
void simRecorderFlush();
void simRecorderClose();
