// The simulated board's one state record and the parts that act on it.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

constexpr int SimChannels = 8;
constexpr uint32_t SimIoBase = 0xD800;
constexpr double SimTimerClockHz = 4000000.0;  // the board timer's input clock

struct SimBoard {
  // Clock: QueryPerformanceCounter ticks, origin when the DLL was loaded.
  double ticksPerSecond;
  int64_t originTicks;

  // Timer: rate from the last programmed count; the thread runs between PIODA_IntInstall
  // and pioInterruptRemove / pioDriverClose.
  uint32_t timerCount;
  CRITICAL_SECTION timerLock;  // start and stop may come from the Java and the output thread
  HANDLE interruptEvent;
  HANDLE timerThread;
  std::atomic<bool> timerStopRequested;
  std::atomic<uint32_t> signalsSent;   // since the DLL was loaded
  // The running timer's schedule, for its lag: interrupt n is due at start + n periods.
  int64_t timerStartTicks;
  double timerPeriodTicks;
  std::atomic<uint32_t> timerSignals;  // signalled since the running timer started

  // Recording of every written value.
  std::atomic<uint32_t> writes[SimChannels];
  CRITICAL_SECTION csvLock;  // the CSV file is written by the output thread, flushed by others
  FILE* csv;
  bool csvTried;  // the file is opened once per process, at the first driver open
};

extern SimBoard sim;

// sim_env.cpp: the process environment as Windows holds it, so that a program may change a
// setting between runs with SetEnvironmentVariable.
bool simEnvText(const char* name, char* out, DWORD size);  // false when unset or empty
bool simEnvFlag(const char* name);                          // set, and not "0"

// sim_clock.cpp
void simClockStart();
int64_t simNowTicks();
double simSecondsAt(int64_t ticks);

// sim_timer.cpp: the interrupt source. Caller's thread; start stops any running timer first.
bool simTimerStart(HANDLE event);
void simTimerStop();
uint32_t simTimerLag();  // interrupts due but not yet signalled; 0 with no timer running

// sim_recorder.cpp: the CSV named by QOR_SIM_CSV and the write counters.
void simRecorderOpen();
void simRecordWrite(uint16_t channel, float value);
void simRecorderFlush();
void simRecorderClose();
