// The interrupt-paced output thread, catch-up and the clock check.
#include "output_thread.h"

#include "channel_queues.h"
#include "pioda.h"
#include "platform.h"
#include "recording.h"

namespace {

constexpr int32_t CatchUpStartLength = 40;  // channel 0 above this turns catch-up on
constexpr int32_t CatchUpBaseLength = 30;   // the level counts from this length
constexpr int32_t MaxCatchUpLevel = 2;
constexpr double NominalCheckSeconds = 120.0;  // 24000 steps at 200 steps per second
constexpr double MinCheckSeconds = 110.0;
constexpr double MaxCheckSeconds = 130.0;

// Output thread, every StepsBetweenClockChecks steps: under catch-up, sets the divider from
// the seconds those steps took.
void runClockCheck() {
  int64_t now = platformCalendarSeconds();
  double elapsed = static_cast<double>(now - engine.lastClockCheck);
  // Also absorbs a system clock set forward or back since the last check.
  if (elapsed > MaxCheckSeconds) elapsed = MaxCheckSeconds;
  if (elapsed < MinCheckSeconds) elapsed = MinCheckSeconds;

  // The queue lock excludes updateCatchUp, so a divider is never set after catch-up ended.
  uint16_t divider = 0;
  platformLockQueues();
  if (engine.catchUpLevel.load() != 0) {
    divider = static_cast<uint16_t>(roundToNearest(
        2.0 * NominalCheckSeconds / (elapsed + NominalCheckSeconds) * NominalDivider));
    engine.clockDivider.store(divider);
  }
  platformUnlockQueues();
  recordClockCheck(now - engine.lastClockCheck, divider != 0, divider);

  engine.stepsUntilClockCheck = StepsBetweenClockChecks;
  engine.lastClockCheck = now;
}

}  // namespace

void resetPacing() {
  engine.clockDivider.store(NominalDivider);
  engine.tickCountdown = engine.clockDivider.load();
  engine.catchUpLevel.store(0);
  engine.lastClockCheck = platformCalendarSeconds();
  engine.stepsUntilClockCheck = StepsBetweenClockChecks;
}

void updateCatchUp() {
  // The queue lock covers the whole update: channel 0's length and the clock check's
  // test-and-write of the divider.
  platformLockQueues();
  int32_t length = engine.queues[0].queueLength;
  if (length > CatchUpStartLength) engine.catchUpLevel.store(MaxCatchUpLevel);
  if (engine.catchUpLevel.load() != 0) {
    int32_t level = length - CatchUpBaseLength;
    if (level > MaxCatchUpLevel) level = MaxCatchUpLevel;
    if (level < 0) level = 0;
    engine.catchUpLevel.store(level);
    engine.clockDivider.store(static_cast<uint16_t>(NominalDivider - level));
  }
  platformUnlockQueues();
}

int32_t roundToNearest(double x) {
  return x >= 0.0 ? static_cast<int32_t>(x + 0.5) : static_cast<int32_t>(x - 0.5);
}

void outputStep(SampleBuffer* currentBlock[MaxChannels]) {
  int32_t inUse = channelsInUse();
  if (engine.stopRequested.load() != 0) return;
  // Every dequeue of the step before any write: none under the hold or when empty.
  const uint32_t asked = dequeueForStep(currentBlock, inUse);
  for (int32_t c = 0; asked != 0 && c < inUse; ++c) {
    if ((asked & (1u << c)) != 0) recordDequeue(c, currentBlock[c] != nullptr);
  }
  for (int32_t c = 0; c < inUse && engine.stopRequested.load() == 0; ++c) {
    SampleBuffer* block = currentBlock[c];
    if (block != nullptr && block->count <= 0) {
      freeBuffer(block);
      block = nullptr;
    } else if (block != nullptr) {
      float value = block->samples[block->position];
      block->position += 1;
      pioWriteChannel(engine.boardNumber, static_cast<uint16_t>(c), value);
      recordValue(c, value);
      if (block->position >= block->count) {
        freeBuffer(block);
        block = nullptr;
      }
    }
    currentBlock[c] = block;
  }
}

uint32_t outputThreadMain(void*) {
  SampleBuffer* currentBlock[MaxChannels] = {};
  int32_t inUse = channelsInUse();

  while (engine.stopRequested.load() == 0) {
    // Only a signalled wait counts as an interrupt; a time-out just lets the stop flag be seen.
    WaitResult waited = platformWaitEvent(engine.interruptEvent, InterruptWaitMs);
    recordWait(waited);
    if (waited == WaitFailed) {
      // A failed wait (an event the driver rewrote or closed) returns at once: pausing for
      // the time-out keeps the loop from spinning and the stop bound as it was.
      platformSleep(InterruptWaitMs);
      continue;
    }
    if (waited != WaitSignalled) continue;
    engine.tickCountdown = static_cast<uint16_t>(engine.tickCountdown - 1);
    if (engine.tickCountdown != 0) continue;

    outputStep(currentBlock);
    engine.stepsUntilClockCheck -= 1;
    if (engine.stepsUntilClockCheck <= 0) runClockCheck();
    // A divider changed since the last step takes effect from here.
    engine.tickCountdown = engine.clockDivider.load();
    recordPace();
  }

  recordStopping();
  for (int32_t c = 0; c < inUse; ++c) {
    pioWriteChannel(engine.boardNumber, static_cast<uint16_t>(c), 0.0f);
    recordValue(c, 0.0f);
  }
  pioInterruptRemove();
  platformCloseEvent(engine.interruptEvent);
  for (SampleBuffer* block : currentBlock) {
    if (block != nullptr) freeBuffer(block);
  }
  return 0;
}
