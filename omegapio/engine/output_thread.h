// The interrupt-paced output thread and its rate pacing.
#pragma once

#include <cstdint>

#include "OutputEngineState.h"

constexpr uint16_t NominalDivider = 20;
constexpr int32_t StepsBetweenClockChecks = 24000;
constexpr uint32_t InterruptWaitMs = 100;

// Java caller's thread (startBoard), before the output thread exists.
void resetPacing();
// Java caller's thread, after every enqueued block: catch-up from channel 0's length.
void updateCatchUp();
int32_t roundToNearest(double x);
// The output thread's body; returns 0.
uint32_t outputThreadMain(void* unused);
// Output thread: one output step over the channels in use, with the thread's table of the
// blocks being played. Separate from outputThreadMain so that its cost can be measured.
void outputStep(SampleBuffer* currentBlock[MaxChannels]);
