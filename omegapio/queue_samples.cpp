/*
 * Scales a channel's integer samples into a newly allocated float block and passes that block to
 * the channel's queue.
 */
#include "queue_samples.h"

#include <cstdint>
#include <cstdlib>

#include "OutputEngineState.h"
#include "channel_queues.h"
#include "output_thread.h"

float* allocateBlock(int32_t count) {
  // With a 32-bit size_t the limit is 1073741823 floats; a larger count would wrap the byte size.
  if (count < 0 || static_cast<uint32_t>(count) > SIZE_MAX / sizeof(float)) return nullptr;
  // A count of 0 still gets room for one float, since malloc(0) may return null, which
  // queueSamples takes for failure.
  return static_cast<float*>(std::malloc((count > 0 ? count : 1) * sizeof(float)));
}

// Built with SSE2 arithmetic on 32-bit x86: x87 extended precision would round the product
// twice.
void convertSamples(double factor, const int32_t* samples, int32_t count, float* out) {
  for (int32_t i = 0; i < count; ++i) {
    out[i] = static_cast<float>(static_cast<double>(samples[i]) * factor);
  }
}

bool queueBlock(int32_t channel, float* block, int32_t count) {
  if (!enqueueBuffer(channel, block, count)) return false;
  updateCatchUp();
  return true;
}

bool queueSamples(int32_t channel, const int32_t* samples, int32_t count) {
  // Checked first because channel indexes engine.channelScale below.
  if (channel < 0 || channel >= MaxChannels) return false;
  float* block = allocateBlock(count);
  if (block == nullptr) return false;
  convertSamples(engine.channelScale[channel], samples, count, block);
  return queueBlock(channel, block, count);
}
