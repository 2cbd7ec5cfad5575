// Shared set-up of the engine tests: a stand-in for what startBoard and stopBoard do around
// the output thread, and a clean engine before and after every test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

// Calendar seconds the tests control (platformCalendarSeconds while a test runs).
extern std::atomic<int64_t> testCalendarSeconds;

// As startBoard would: channel count, queues reset, event created, pacing reset, interrupt
// installed with the stand-in driver, stop flag cleared, output thread started.
// `stepsUntilClockCheck` replaces the start value, so a clock check can come early.
void startRun(int32_t channelCount, int32_t stepsUntilClockCheck = 0);
// Stop flag set and the thread awaited; returns the milliseconds from the request to its end.
double stopThread();
// As stopBoard does: stopThread, then the queues drained.
void stopRun();
bool runUnderWay();

// Queues `blocks` blocks of `samplesPerBlock` copies of `value` on `channel`, running
// updateCatchUp after each, as the Java binding does.
void queueBlocks(int32_t channel, int32_t blocks, int32_t samplesPerBlock, float value);

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Stops a run left going, frees whatever is still queued and checks nothing leaked.
  void TearDown() override;
};
