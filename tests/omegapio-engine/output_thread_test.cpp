// The output thread driven through the stand-in driver's interrupts, one consumed wait at a time.
#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "channel_queues.h"
#include "engine_fixture.h"
#include "fake_pioda.h"
#include "output_thread.h"
#include "platform_host.h"
#include "queue_lock_hook.h"
#include "tracked_samples.h"

namespace {

using OutputThreadTest = EngineTest;
using Values = std::vector<float>;

// Delivers interrupts one at a time until something is written; returns how many it took.
int32_t interruptsUntilNextWrite() {
  // Each delivery ends only once the thread has come back to its wait, so the write count is
  // settled after every single interrupt and the returned number is exact. A result of 0 means 100
  // interrupts brought no write, and -1 that a delivery failed.
  size_t before = fakePiodaWriteCount();
  for (int32_t delivered = 1; delivered <= 100; ++delivered) {
    if (!fakePiodaDeliverInterrupts(1)) return -1;
    if (fakePiodaWriteCount() != before) return delivered;
  }
  return 0;
}

// The calls made after the first `skip` ones.
std::vector<PiodaCall> callsAfter(size_t skip) {
  // Copies the record once, so both iterators belong to the same vector. `skip` must not exceed
  // the number of calls made so far.
  std::vector<PiodaCall> calls = fakePiodaCalls();
  return std::vector<PiodaCall>(calls.begin() + static_cast<long>(skip), calls.end());
}

// Queues 31 blocks because 30 would leave the output on hold. The 19th interrupt must still write
// nothing, and the second step must again take a full 20.
TEST_F(OutputThreadTest, FirstStepComesAtTheTwentiethSignalledWait) {
  startRun(1);
  queueBlocks(0, 31, 3, 0.25f);
  ASSERT_TRUE(fakePiodaDeliverInterrupts(19));
  EXPECT_EQ(fakePiodaWriteCount(), 0u);
  ASSERT_TRUE(fakePiodaDeliverInterrupts(1));
  EXPECT_EQ(fakePiodaWrites(0), Values({0.25f}));
  EXPECT_EQ(interruptsUntilNextWrite(), 20);
}

TEST_F(OutputThreadTest, HoldKeepsStepsGoingWithoutWritesUntilAQueuePassesThirty) {
  startRun(2);
  queueBlocks(0, 30, 2, 1.5f);
  queueBlocks(1, 30, 2, 2.5f);
  // Two whole steps pass with exactly 30 blocks on each channel. Nothing is written, yet each step
  // still counts towards the clock check.
  ASSERT_TRUE(fakePiodaDeliverInterrupts(2 * 20));
  EXPECT_EQ(fakePiodaWriteCount(), 0u);
  EXPECT_EQ(engine.stepsUntilClockCheck, StepsBetweenClockChecks - 2);

  // Only channel 1 reaches 31 here. Channel 0 still has 30, but starts at the same step, because
  // one queue past thirty releases the hold for all channels.
  queueBlocks(1, 1, 2, 2.5f);
  ASSERT_TRUE(fakePiodaDeliverInterrupts(20));
  EXPECT_EQ(fakePiodaWrites(0), Values({1.5f}));
  EXPECT_EQ(fakePiodaWrites(1), Values({2.5f}));
}

// The three special blocks and the 28 fillers make the 31 that release the hold. Live arrays then
// trace the frees: step 1 takes the empty block and writes nothing (30 left), step 2 plays and
// frees the one-sample block (29), steps 3 and 4 play both samples of the next (28).
TEST_F(OutputThreadTest, EmptyBlockIsFreedUnwrittenAndOneSampleBlockAtItsOnlyStep) {
  startRun(1);
  ASSERT_TRUE(enqueueBuffer(0, newSamples(0, 0.0f), 0));
  ASSERT_TRUE(enqueueBuffer(0, newSamples({1.5f}), 1));
  ASSERT_TRUE(enqueueBuffer(0, newSamples({2.5f, 3.5f}), 2));
  queueBlocks(0, 28, 1, 9.0f);

  ASSERT_TRUE(fakePiodaDeliverInterrupts(20));
  EXPECT_EQ(fakePiodaWriteCount(), 0u);
  EXPECT_EQ(liveSampleArrays(), 30u);

  ASSERT_TRUE(fakePiodaDeliverInterrupts(20));
  EXPECT_EQ(fakePiodaWrites(0), Values({1.5f}));
  EXPECT_EQ(liveSampleArrays(), 29u);

  ASSERT_TRUE(fakePiodaDeliverInterrupts(2 * 20));
  EXPECT_EQ(fakePiodaWrites(0), Values({1.5f, 2.5f, 3.5f}));
  EXPECT_EQ(liveSampleArrays(), 28u);
}

TEST_F(OutputThreadTest, StopWithoutInterruptsZeroesEachChannelOnceRemovesAndFreesHeldBlocks) {
  startRun(3);
  for (int32_t c = 0; c < 3; ++c) queueBlocks(c, 31, 3, 1.0f + c);
  ASSERT_TRUE(fakePiodaDeliverInterrupts(20));  // each channel now holds a block part played
  size_t callsBefore = fakePiodaCalls().size();

  double latencyMs = stopThread();
  std::printf("stop latency without interrupts: %.1f ms\n", latencyMs);

  std::vector<PiodaCall> calls = callsAfter(callsBefore);
  // Three zeroes in channel order, then the removal of the interrupt. A write after the removal,
  // or a second zero on a channel, would break the count or the order.
  ASSERT_EQ(calls.size(), 4u);
  for (uint32_t c = 0; c < 3; ++c) {
    EXPECT_EQ(calls[c].function, PiodaFunction::WriteChannel);
    EXPECT_EQ(calls[c].args[1], c);
    EXPECT_EQ(calls[c].value, 0.0f);
  }
  EXPECT_EQ(calls[3].function, PiodaFunction::InterruptRemove);
  EXPECT_FALSE(fakePiodaInterruptInstalled());
  // Each channel queued 31 blocks and took one, so 3 x 30 stay queued. The stopped thread frees
  // only the three it held, and the queued ones stay until drainQueues.
  EXPECT_EQ(liveSampleArrays(), 3u * 30u) << "the thread must free the blocks it held";

  drainQueues();
  EXPECT_EQ(liveSampleArrays(), 0u);
}

// Block b on channel 0 holds 10b + 1 to 10b + 5, so a written value tells which block and sample
// it came from: 21 is the first sample of block 2. Channel 1 gets a single block of two samples,
// so that it runs dry first.
TEST_F(OutputThreadTest, BlockAlreadyTakenPlaysToItsEndThroughAHold) {
  startRun(2);
  ASSERT_TRUE(enqueueBuffer(1, newSamples({100.0f, 101.0f}), 2));
  for (int32_t b = 1; b <= 31; ++b) {
    float v = 10.0f * b;
    ASSERT_TRUE(enqueueBuffer(0, newSamples({v + 1, v + 2, v + 3, v + 4, v + 5}), 5));
  }
  ASSERT_TRUE(fakePiodaDeliverInterrupts(2 * 20));
  EXPECT_EQ(fakePiodaWrites(1), Values({100.0f, 101.0f}));

  // Channel 1 runs dry at the third step, with channel 0 midway through its first block.
  ASSERT_TRUE(fakePiodaDeliverInterrupts(20));
  EXPECT_EQ(engine.holdOutput, 1);
  EXPECT_EQ(fakePiodaWrites(0), Values({11.0f, 12.0f, 13.0f}));
  // Four steps are allowed but only two samples, 14 and 15, are left in the block. The other two
  // steps must write nothing and leave the queue alone.
  ASSERT_TRUE(fakePiodaDeliverInterrupts(4 * 20));
  EXPECT_EQ(fakePiodaWrites(0), Values({11.0f, 12.0f, 13.0f, 14.0f, 15.0f}));
  EXPECT_EQ(queueLength(), 30) << "no new block taken under the hold";

  // Released by channel 0's 31st block: both channels take their next block at the next step.
  ASSERT_TRUE(enqueueBuffer(1, newSamples({102.0f}), 1));
  ASSERT_TRUE(enqueueBuffer(0, newSamples({321.0f}), 1));
  ASSERT_TRUE(fakePiodaDeliverInterrupts(20));
  EXPECT_EQ(fakePiodaWrites(0), Values({11.0f, 12.0f, 13.0f, 14.0f, 15.0f, 21.0f}));
  EXPECT_EQ(fakePiodaWrites(1), Values({100.0f, 101.0f, 102.0f}));
}

void releaseChannelOne() { enqueueBuffer(1, newSamples({7.0f}), 1); }  // its 31st queued block

std::atomic<bool> releaseAtNextWriteOfChannelOne{false};

// Runs inside the driver's write, so the block is queued in the middle of a step. The exchange
// disarms the flag as it reads it, which keeps later writes to channel 1 from queueing more
// blocks.
void releaseFromChannelOne(uint16_t channel, float) {
  if (channel == 1 && releaseAtNextWriteOfChannelOne.exchange(false)) releaseChannelOne();
}

// Where in step 3 the release lands: during channel 1's write, or right after the step lets
// the queue lock go (between two channels' dequeues, were they taken one hold at a time).
enum class ReleaseAt { ChannelOnesWrite, QueueLockLetGo };

class ReleaseDuringAStepTest : public EngineTest, public ::testing::WithParamInterface<ReleaseAt> {};

// Channels 0 and 2 both wait for a block while the hold ends partway through a step. If each were
// answered separately, channel 0 could be refused before the release and channel 2 served after
// it, leaving them one step apart for good.
TEST_P(ReleaseDuringAStepTest, StartsEveryWaitingChannelAtTheNextStepTogether) {
  fakePiodaObserveWrites(releaseFromChannelOne);
  // Has to come before afterNextQueueUnlock, which recognises the queue lock only by the mutex
  // learned here.
  learnQueueLock();
  startRun(3);
  ASSERT_TRUE(enqueueBuffer(0, newSamples({1.0f}), 1));
  ASSERT_TRUE(enqueueBuffer(2, newSamples({3.0f}), 1));
  // Ten samples keep channel 1 inside one block through all four steps, so it writes at step 3 and
  // its queue stays at 30 until releaseChannelOne adds the 31st.
  ASSERT_TRUE(enqueueBuffer(1, newSamples(10, 2.0f), 10));
  queueBlocks(1, 30, 1, 5.0f);  // 31 on channel 1: released
  // Step 1 takes a block on every channel; at step 2 channel 0 runs dry and holds the others.
  ASSERT_TRUE(fakePiodaDeliverInterrupts(2 * 20));
  ASSERT_EQ(engine.holdOutput, 1);
  ASSERT_TRUE(enqueueBuffer(0, newSamples({10.0f}), 1));
  ASSERT_TRUE(enqueueBuffer(2, newSamples({30.0f}), 1));

  // At step 3 channels 0 and 2 ask for a block; channel 1 is within its block.
  if (GetParam() == ReleaseAt::ChannelOnesWrite) {
    releaseAtNextWriteOfChannelOne.store(true);
  } else {
    // The action skips unlocks made by this arming thread, so it fires at the output thread's next
    // release of the queue lock, within step 3.
    afterNextQueueUnlock(releaseChannelOne);
  }
  ASSERT_TRUE(fakePiodaDeliverInterrupts(20));
  // The hold is already off, yet channels 0 and 2 have written nothing new: the release takes
  // effect for both at step 4.
  EXPECT_EQ(engine.holdOutput, 0);
  EXPECT_EQ(fakePiodaWrites(0), Values({1.0f}));
  EXPECT_EQ(fakePiodaWrites(2), Values({3.0f})) << "channel 2 started a step ahead of channel 0";
  ASSERT_TRUE(fakePiodaDeliverInterrupts(20));
  EXPECT_EQ(fakePiodaWrites(0), Values({1.0f, 10.0f}));
  EXPECT_EQ(fakePiodaWrites(2), Values({3.0f, 30.0f}));
}

INSTANTIATE_TEST_SUITE_P(Table, ReleaseDuringAStepTest,
                         ::testing::Values(ReleaseAt::ChannelOnesWrite, ReleaseAt::QueueLockLetGo),
                         [](const ::testing::TestParamInfo<ReleaseAt>& info) {
                           return info.param == ReleaseAt::ChannelOnesWrite ? "ChannelOnesWrite"
                                                                            : "QueueLockLetGo";
                         });

// Counted rather than timed: a wait time-out of 250 ms or more leaves at most four waits in
// the second, the 100 ms one about ten.
TEST_F(OutputThreadTest, WithoutInterruptsTheThreadWaitsAgainEveryTimeOutAndStopsWithinOne) {
  startRun(2);
  // The counter covers the whole program and is not reset, so only the difference belongs to this
  // second.
  uint64_t before = hostWaitsStarted.load();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  uint64_t waits = hostWaitsStarted.load() - before;
  double latencyMs = stopThread();
  std::printf("waits in 1 s without interrupts: %llu; stop latency %.1f ms\n",
              static_cast<unsigned long long>(waits), latencyMs);
  EXPECT_GE(waits, 5u);
  EXPECT_LE(waits, 30u) << "waits that time out at once";
  EXPECT_LT(latencyMs, 1000.0);
}

// Processor time used so far by a thread other than the caller, or -1 if it has no clock to read.
// The handle must hold the pthread_t itself, and the thread must not have been joined yet.
double threadProcessorSeconds(PlatformThread thread) {
  clockid_t clock;
  timespec used{};
  if (pthread_getcpuclockid(reinterpret_cast<pthread_t>(thread), &clock) != 0) return -1;
  clock_gettime(clock, &used);
  return static_cast<double>(used.tv_sec) + used.tv_nsec / 1e9;
}

TEST_F(OutputThreadTest, FailedWaitsPauseForTheTimeOutInsteadOfSpinning) {
  // Leaves the engine with a null event, on which platformWaitEvent returns WaitFailed at once. It
  // counts the call before checking the handle, so failed waits show in hostWaitsStarted too.
  fakePiodaAnswers().spoilEventAtInstall = true;
  startRun(1);
  ASSERT_EQ(engine.interruptEvent, nullptr) << "every wait should fail";
  queueBlocks(0, 31, 2, 1.0f);

  uint64_t before = hostWaitsStarted.load();
  double processorBefore = threadProcessorSeconds(engine.outputThread);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  uint64_t waits = hostWaitsStarted.load() - before;
  // Read before stopThread, while the thread still exists. The figure is only printed; the verdict
  // rests on the number of waits, about five if each failure pauses for 100 ms.
  double processor = threadProcessorSeconds(engine.outputThread) - processorBefore;
  double latencyMs = stopThread();
  std::printf("failed waits in 0.5 s: %llu, output thread processor time %.4f s; stop latency %.1f ms\n",
              static_cast<unsigned long long>(waits), processor, latencyMs);

  EXPECT_GE(waits, 2u);
  EXPECT_LE(waits, 15u) << "the thread spins on failed waits";
  EXPECT_LT(latencyMs, 1000.0);
  EXPECT_EQ(fakePiodaWrites(0), Values({0.0f}));  // nothing played, then the stop's zero
  drainQueues();
}

// Asks for the stop from within the step, after channel 1's write has begun and before channel 2's
// turn. The zero that the stop itself writes is left out by the value check.
void stopWhenChannelOneIsWritten(uint16_t channel, float value) {
  if (channel == 1 && value != 0.0f) engine.stopRequested.store(1);
}

TEST_F(OutputThreadTest, StopFoundBetweenChannelsEndsTheStepButCountsIt) {
  fakePiodaObserveWrites(stopWhenChannelOneIsWritten);
  startRun(3);
  for (int32_t c = 0; c < 3; ++c) queueBlocks(c, 31, 2, 1.0f + c);
  // The result is not asserted, because a thread that ends in this step does not come back to its
  // wait as a completed delivery expects.
  fakePiodaDeliverInterrupts(20);  // the thread ends during this step
  stopThread();

  EXPECT_EQ(fakePiodaWrites(0), Values({1.0f, 0.0f}));
  EXPECT_EQ(fakePiodaWrites(1), Values({2.0f, 0.0f}));
  // Channel 2 never played its sample and only gets the stop's zero, while channels 0 and 1 show
  // one sample and then the zero.
  EXPECT_EQ(fakePiodaWrites(2), Values({0.0f}));
  EXPECT_EQ(engine.stepsUntilClockCheck, StepsBetweenClockChecks - 1);
  EXPECT_EQ(engine.tickCountdown, 20);
}

TEST_F(OutputThreadTest, NoChannelInUseStillCountsStepsAndChecksTheClock) {
  // The second argument puts the clock check two steps away, so 40 interrupts reach it without
  // playing 24000 steps.
  startRun(0, 2);
  queueBlocks(0, 31, 2, 1.0f);
  testCalendarSeconds.store(testCalendarSeconds.load() + 200);
  ASSERT_TRUE(fakePiodaDeliverInterrupts(2 * 20));
  EXPECT_EQ(engine.lastClockCheck, testCalendarSeconds.load());
  EXPECT_EQ(engine.stepsUntilClockCheck, StepsBetweenClockChecks);

  size_t callsBefore = fakePiodaCalls().size();
  stopRun();
  std::vector<PiodaCall> calls = callsAfter(callsBefore);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].function, PiodaFunction::InterruptRemove);
  EXPECT_EQ(fakePiodaWriteCount(), 0u);
}

TEST_F(OutputThreadTest, FirstClockCheckAfter24000StepsLeavesTheDividerWithoutCatchUp) {
  int64_t started = testCalendarSeconds.load();
  startRun(0);
  testCalendarSeconds.store(started + 100);
  // One interrupt short of 24000 steps of 20: 23999 steps are done and the last lacks a single
  // interrupt, so the check has not happened yet.
  ASSERT_TRUE(fakePiodaDeliverInterrupts(24000 * 20 - 1));
  EXPECT_EQ(engine.lastClockCheck, started);
  EXPECT_EQ(engine.stepsUntilClockCheck, 1);

  ASSERT_TRUE(fakePiodaDeliverInterrupts(1));
  EXPECT_EQ(engine.lastClockCheck, started + 100);
  EXPECT_EQ(engine.stepsUntilClockCheck, StepsBetweenClockChecks);
  // Without catch-up the check records the time but leaves the divider at 20, although 100 s lies
  // well below the 115 s from which ClockCheckTest expects 20.
  EXPECT_EQ(engine.clockDivider.load(), 20);
}

// Calendar seconds between two clock checks, and the divider the second check must then set while
// catch-up is on.
struct ClockCheckCase {
  int64_t elapsedSeconds;
  uint16_t divider;
};

class ClockCheckTest : public EngineTest, public ::testing::WithParamInterface<ClockCheckCase> {};

TEST_P(ClockCheckTest, UnderCatchUpSetsTheDividerFromTheMeasuredSeconds) {
  int64_t started = testCalendarSeconds.load();
  startRun(0, 1);
  // No channel is in use, so nothing takes these blocks and the queue stays at 41, with catch-up
  // still on when the check comes.
  queueBlocks(0, 41, 1, 1.0f);  // catch-up on: level 2
  ASSERT_EQ(engine.clockDivider.load(), 18);

  testCalendarSeconds.store(started + GetParam().elapsedSeconds);
  // Takes 20 interrupts although the divider is already 18, since the first countdown was loaded
  // before the blocks were queued.
  ASSERT_TRUE(fakePiodaDeliverInterrupts(20));
  EXPECT_EQ(engine.clockDivider.load(), GetParam().divider);
  EXPECT_EQ(engine.lastClockCheck, started + GetParam().elapsedSeconds);
}

// From 115 to 126 s the divider is 20. Less time means faster interrupts and so one more per step,
// 21; more time gives 19. The far values 60 and 500 go no further than one either way, and a
// calendar set back by 30 s counts as too short.
INSTANTIATE_TEST_SUITE_P(Table, ClockCheckTest,
                         ::testing::Values(ClockCheckCase{114, 21}, ClockCheckCase{115, 20},
                                           ClockCheckCase{126, 20}, ClockCheckCase{127, 19},
                                           ClockCheckCase{60, 21}, ClockCheckCase{500, 19},
                                           ClockCheckCase{-30, 21}));

TEST_F(OutputThreadTest, CatchUpSpacesStepsEighteenThenNineteenThenTwentyInterrupts) {
  startRun(1);
  queueBlocks(0, 41, 1, 1.0f);  // level 2: divider 18 from the first reload
  EXPECT_EQ(interruptsUntilNextWrite(), 20);
  // Ten more steps bring the one-sample blocks from 41 down to 30. The spacing stays at 18 all the
  // way: taking blocks does not lower the level, queueing one does, as the next lines show.
  for (int32_t step = 2; step <= 11; ++step) EXPECT_EQ(interruptsUntilNextWrite(), 18) << step;
  ASSERT_EQ(queueLength(), 30);

  queueBlocks(0, 1, 1, 1.0f);  // 31: level 1
  EXPECT_EQ(engine.clockDivider.load(), 19);
  EXPECT_EQ(interruptsUntilNextWrite(), 18);  // reloaded before the change
  EXPECT_EQ(interruptsUntilNextWrite(), 19);
  ASSERT_EQ(queueLength(), 29);

  queueBlocks(0, 1, 1, 1.0f);  // 30: catch-up off
  EXPECT_EQ(engine.catchUpLevel.load(), 0);
  // The countdown loaded at the previous step still runs its 19 interrupts, so the new divider of
  // 20 shows one step late.
  EXPECT_EQ(interruptsUntilNextWrite(), 19);
  EXPECT_EQ(interruptsUntilNextWrite(), 20);
}

}  // namespace
