// Per-channel FIFO queues of sample blocks with the underrun hold.
// Every operation takes the queue lock for its span only.
#pragma once

#include <cstdint>

#include "OutputEngineState.h"

constexpr int32_t HoldReleaseLength = 30;  // a queue above this length releases the hold

// Java caller's thread (startBoard). Empties every queue and sets the hold; frees blocks
// left from before.
void resetQueues();
// Java caller's thread. Takes over `samples` (allocated with malloc). Returns false, with
// `samples` freed and nothing queued, for a channel outside 0..7 or when the record
// cannot be allocated.
bool enqueueBuffer(int32_t channel, float* samples, int32_t count);
// Output thread. The oldest block of the channel, or null under the hold or when the
// channel's queue is empty (which sets the hold).
SampleBuffer* dequeueBuffer(int32_t channel);
// Any thread: channel 0's queue length.
int32_t queueLength();
// Stopping thread, after the output thread has ended: frees every block of the channels in use.
void drainQueues();
// Frees a block: its samples, then the record.
void freeBuffer(SampleBuffer* block);
