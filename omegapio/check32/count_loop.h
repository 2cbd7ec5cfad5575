// Counting the board's interrupts, and with --play writing the test signal at every output
// step, paced as the library's output thread paces (every NominalDivider-th signalled wait).
// Runs on the calling thread, raised to the output thread's priority while it counts.
#pragma once

#include <cstdint>
#include <cstdio>

#include "channels.h"
#include "interrupt_figures.h"
#include "platform.h"
#include "test_signal.h"

struct PlayPlan {
  bool play;
  bool channel[MaxChannels];
  TestSignal signal;
  FILE* record;  // the recording, or null
};

struct PlayResult {
  bool played[MaxChannels];  // written at least once
  uint64_t valuesWritten;
};

// Seconds since the program started (the recording's time axis). Main thread first.
void startCheckClock();
double checkSeconds();
// The thread priority of the library's output thread.
int outputThreadPriority();

// Counts for `seconds` or until a stop is asked for.
InterruptFigures countInterrupts(PlatformEvent event, uint32_t seconds, const PlayPlan& plan,
                                 PlayResult* result);
// Writes value to the board (board 0) and to the recording.
void writeChannel(const PlayPlan& plan, uint16_t channel, float value);
