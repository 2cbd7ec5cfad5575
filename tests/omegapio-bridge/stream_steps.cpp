/*
 * Feeds the library a stream of known samples and waits until the board has begun to take it.
 */
#include "stream_steps.h"

#include <vector>

const double Unity[8] = {1, 1, 1, 1, 1, 1, 1, 1};

void queueStream(const OmegaPio& pio, int blocks) {
  std::vector<jint> block(1000);
  for (int b = 0; b < blocks; ++b) {
    for (jint c = 0; c < StreamChannels; ++c) {
      // Channel 0 gets 1 to 1000 and channel 1 gets 1001 to 2000, so no sample is 0.
      for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<jint>(1 + i + 1000 * c);
      queueSamples(pio, c, block.data(), static_cast<jsize>(block.size()));
    }
  }
}

bool awaitPlaying(const OmegaPio& pio, jint queued) {
  const double deadline = secondsNow() + 30;
  while (queueLevel(pio) >= queued) {
    if (secondsNow() > deadline) return false;
    Sleep(5);
  }
  Sleep(100);
  return true;
}
