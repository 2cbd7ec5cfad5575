/*
 * Converts integer samples into a heap block of floats and queues it, stopping at the first step
 * that fails.
 */
#include "queue_samples.h"

#include <cstdint>
#include <cstdlib>

#include "OutputEngineState.h"
#include "channel_queues.h"
#include "output_thread.h"

float* allocateBlock(int32_t count) {
  // With a 32-bit size_t, a count above 1073741823 would wrap the byte size computed below.
  if (count < 0 || static_cast<uint32_t>(count) > SIZE_MAX / sizeof(float)) return nullptr;
  return static_cast<float*>(std::malloc((count > 0 ? count : 1) * sizeof(float)));
}

bool queueBlock(int32_t channel, float* block, int32_t count) {
  if (!enqueueBuffer(channel, block, count)) return false;
  updateCatchUp();
  return true;
}

bool queueSamples(int32_t channel, const int32_t* samples, int32_t count) {
  // Must precede the conversion, which indexes channelScale by channel.
  if (channel < 0 || channel >= MaxChannels) return false;
  float* block = allocateBlock(count);
  if (block == nullptr) return false;
  convertSamples(engine.channelScale[channel], samples, count, block);
  return queueBlock(channel, block, count);
}
