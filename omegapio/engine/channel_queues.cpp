// Per-channel FIFO queues of sample blocks and the underrun hold.
// Every queue field and holdOutput is touched only under the queue lock; blocks are
// allocated before and freed after the lock is held, so the lock covers pointer work only.
#include "channel_queues.h"

#include <cstdlib>

#include "platform.h"

namespace {

// Unlinks every block of queue slots [first, last) so they can be freed after unlocking.
// Caller holds the queue lock.
SampleBuffer* detachQueues(int32_t first, int32_t last) {
  SampleBuffer* detached = nullptr;
  for (int32_t c = first; c < last; ++c) {
    ChannelQueue& queue = engine.queues[c];
    if (queue.queueLength > 0) {
      queue.tail->next = detached;
      detached = queue.head;
    }
    queue.head = nullptr;
    queue.tail = nullptr;
    queue.queueLength = 0;
  }
  return detached;
}

void freeChain(SampleBuffer* block) {
  while (block != nullptr) {
    SampleBuffer* next = block->next;
    freeBuffer(block);
    block = next;
  }
}

}  // namespace

void freeBuffer(SampleBuffer* block) {
  free(block->samples);
  free(block);
}

void resetQueues() {
  platformLockQueues();
  engine.holdOutput = 1;
  // Blocks left from before (queued while stopped, or on a channel that was not in use)
  // would otherwise never be freed.
  SampleBuffer* leftovers = detachQueues(0, MaxChannels);
  platformUnlockQueues();
  freeChain(leftovers);
}

bool enqueueBuffer(int32_t channel, float* samples, int32_t count) {
  if (channel < 0 || channel >= MaxChannels) {
    free(samples);
    return false;
  }
  SampleBuffer* block = static_cast<SampleBuffer*>(malloc(sizeof(SampleBuffer)));
  if (block == nullptr) {
    free(samples);
    return false;
  }
  block->samples = samples;
  block->count = count;
  block->position = 0;
  block->next = nullptr;

  platformLockQueues();
  ChannelQueue& queue = engine.queues[channel];
  if (queue.queueLength == 0) {
    queue.head = block;
  } else {
    queue.tail->next = block;
  }
  queue.tail = block;
  queue.queueLength += 1;
  if (queue.queueLength > HoldReleaseLength) engine.holdOutput = 0;
  platformUnlockQueues();
  return true;
}

namespace {

// Caller holds the queue lock.
SampleBuffer* dequeueLocked(int32_t channel) {
  ChannelQueue& queue = engine.queues[channel];
  if (engine.holdOutput != 0 || queue.queueLength == 0) {
    engine.holdOutput = 1;
    return nullptr;
  }
  SampleBuffer* block = queue.head;
  queue.head = block->next;
  queue.queueLength -= 1;
  block->next = nullptr;
  return block;
}

}  // namespace

SampleBuffer* dequeueBuffer(int32_t channel) {
  platformLockQueues();
  SampleBuffer* block = dequeueLocked(channel);
  platformUnlockQueues();
  return block;
}

uint32_t dequeueForStep(SampleBuffer* current[], int32_t channels) {
  uint32_t asked = 0;
  for (int32_t c = 0; c < channels; ++c) {
    if (current[c] == nullptr) asked |= 1u << c;
  }
  if (asked == 0) return 0;  // most steps: every channel within a block, no lock taken
  platformLockQueues();
  for (int32_t c = 0; c < channels; ++c) {
    if ((asked & (1u << c)) != 0) current[c] = dequeueLocked(c);
  }
  platformUnlockQueues();
  return asked;
}

int32_t queueLength() {
  platformLockQueues();
  int32_t length = engine.queues[0].queueLength;
  platformUnlockQueues();
  return length;
}

void drainQueues() {
  platformLockQueues();
  int32_t inUse = channelsInUse();
  SampleBuffer* drained = detachQueues(0, inUse);
  // Emptying a queue in use holds output, as a dequeue on it would.
  engine.holdOutput = inUse > 0 ? 1 : 0;
  platformUnlockQueues();
  freeChain(drained);
}
