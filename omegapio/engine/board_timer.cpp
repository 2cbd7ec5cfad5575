/*
 * Programs the timer through the driver and polls its ready bit against a time limit.
 */
#include "board_timer.h"

#include "pioda.h"
#include "platform.h"

uint16_t programTimerCounter(uint16_t boardNumber) {
  return pioSetTimerCounter(boardNumber, TimerCounter, TimerControl, TimerCount);
}

bool awaitTimerReady(uint32_t ioBase, uint32_t* reads) {
  const uint32_t begin = platformMilliseconds();
  *reads = 0;
  for (;;) {
    *reads += 1;
    if ((pioReadPortByte(ioBase + TimerStatusPortOffset) & 1) != 0) return true;
    // Tested after the read, so a set bit wins even past the limit.
    if (platformMilliseconds() - begin >= TimerReadyTimeoutMs) return false;
  }
}
