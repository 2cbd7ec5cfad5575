// A block of Java samples converted with its channel's factor and queued: the body of
// native_queueData for the natives that run the engine in-process; the 64-bit DLL's helper
// queues the blocks the DLL converted with allocateBlock and queueBlock. Java caller's thread
// (or the helper's request thread, which stands in for it).
#pragma once

#include <cstdint>

#include "convert_samples.h"

// A float block for `count` values (at least one slot, so that an empty block is not taken
// for a failed allocation); null when it cannot be had.
float* allocateBlock(int32_t count);
// Hands a converted block to the channel's queue (which takes it over, also on refusal) and
// updates catch-up when it was queued.
bool queueBlock(int32_t channel, float* block, int32_t count);
// All three: refuses (queues nothing, leaves the pacing alone) a channel outside 0..7, a
// negative count, and a block that cannot be allocated.
bool queueSamples(int32_t channel, const int32_t* samples, int32_t count);
