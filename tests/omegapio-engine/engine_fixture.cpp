// Shared set-up of the engine tests: see engine_fixture.h.
#include "engine_fixture.h"

#include <chrono>

#include "channel_queues.h"
#include "fake_pioda.h"
#include "output_thread.h"
#include "pioda.h"
#include "platform_host.h"
#include "recording.h"
#include "tracked_samples.h"

std::atomic<int64_t> testCalendarSeconds{1000000};

namespace {

int64_t testClock() { return testCalendarSeconds.load(); }

}  // namespace

void startRun(int32_t channelCount, int32_t stepsUntilClockCheck) {
  engine.channelCount = channelCount;
  engine.boardNumber = 0;
  resetQueues();
  engine.interruptEvent = platformCreateEvent();
  resetPacing();
  if (stepsUntilClockCheck > 0) engine.stepsUntilClockCheck = stepsUntilClockCheck;
  ASSERT_EQ(PIODA_IntInstall(engine.boardNumber, &engine.interruptEvent, 0, 0), 0);
  engine.stopRequested.store(0);
  engine.outputThread = platformStartThread(outputThreadMain, ThreadDefault, "qor-output");
  ASSERT_NE(engine.outputThread, nullptr);
}

double stopThread() {
  auto requested = std::chrono::steady_clock::now();
  engine.stopRequested.store(1);
  platformJoinThread(engine.outputThread);
  auto ended = std::chrono::steady_clock::now();
  // runUnderWay reads this pointer, so clearing it keeps TearDown from joining the same thread a
  // second time.
  engine.outputThread = nullptr;
  return std::chrono::duration<double, std::milli>(ended - requested).count();
}

void stopRun() {
  // The thread takes blocks from these queues, so it must have ended before they are drained.
  stopThread();
  drainQueues();
}

bool runUnderWay() { return engine.outputThread != nullptr; }

void queueBlocks(int32_t channel, int32_t blocks, int32_t samplesPerBlock, float value) {
  for (int32_t i = 0; i < blocks; ++i) {
    // A failed assertion returns from this helper only; the calling test carries on with fewer
    // blocks queued.
    ASSERT_TRUE(enqueueBuffer(channel, newSamples(samplesPerBlock, value), samplesPerBlock));
    updateCatchUp();
  }
}

void EngineTest::SetUp() {
  fakePiodaReset();
  hostCalendarClock.store(testClock);
  testCalendarSeconds.store(1000000);
  engine.channelCount = 0;
  resetQueues();
  resetPacing();
}

void EngineTest::TearDown() {
  if (runUnderWay()) stopRun();
  recordingStop();
  resetQueues();
  hostCalendarClock.store(nullptr);
  EXPECT_EQ(liveSampleArrays(), 0u) << "sample arrays neither played nor freed";
  forgetSampleArrays();
}
