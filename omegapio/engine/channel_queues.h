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
// The oldest block of the channel, or null under the hold or when the channel's queue is
// empty (which sets the hold). The output thread takes its blocks through dequeueForStep.
SampleBuffer* dequeueBuffer(int32_t channel);
// Output thread, at the start of a step: for each of channels 0..channels-1 that holds no
// block in `current`, what dequeueBuffer would give, channel after channel, but all under one
// hold of the lock, so that a release cannot land between two channels of one step and start
// the later ones a step ahead of the earlier ones. Returns a bit (1 << channel) for each
// channel that asked; the lock is taken only when one did.
uint32_t dequeueForStep(SampleBuffer* current[], int32_t channels);
// Any thread: channel 0's queue length.
int32_t queueLength();
// Stopping thread, after the output thread has ended: frees every block of the channels in use.
void drainQueues();
// Frees a block: its samples, then the record.
void freeBuffer(SampleBuffer* block);
