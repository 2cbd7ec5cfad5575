// Channel queues and the underrun hold, without the output thread.
#include <gtest/gtest.h>

#include "channel_queues.h"
#include "engine_fixture.h"
#include "tracked_samples.h"

namespace {

using ChannelQueuesTest = EngineTest;

// Takes the next block of a channel, returning its first value, or -1 for none; frees it.
float takeFirstValue(int32_t channel) {
  // A dequeued block belongs to the caller, so its first value is read before the block is freed.
  // An empty block gives 0, which keeps it distinct from the -1 for no block.
  SampleBuffer* block = dequeueBuffer(channel);
  if (block == nullptr) return -1.0f;
  float value = block->count > 0 ? block->samples[0] : 0.0f;
  freeBuffer(block);
  return value;
}

TEST_F(ChannelQueuesTest, ThirtyFirstBlockOnAnySlotReleasesTheHoldForAllChannels) {
  engine.channelCount = 1;
  queueBlocks(0, 3, 4, 7.0f);
  queueBlocks(5, 30, 1, 1.0f);  // slot 5 is not in use, and counts all the same
  // The longest queue holds exactly 30 blocks, one short of release, so even slots with blocks
  // waiting give nothing.
  EXPECT_EQ(dequeueBuffer(0), nullptr);
  EXPECT_EQ(dequeueBuffer(5), nullptr);

  queueBlocks(5, 1, 1, 1.0f);
  EXPECT_EQ(takeFirstValue(0), 7.0f);
  EXPECT_EQ(queueLength(), 2);
}

TEST_F(ChannelQueuesTest, EmptyChannelHoldsEveryChannelUntilAQueuePassesThirty) {
  queueBlocks(0, 50, 1, 3.0f);
  EXPECT_EQ(takeFirstValue(0), 3.0f);

  EXPECT_EQ(dequeueBuffer(1), nullptr);  // channel 1 has run dry
  EXPECT_EQ(dequeueBuffer(0), nullptr);
  // Release is decided on the queue being added to. Channel 0 still has 49 blocks but gains none
  // here, and channel 1 stops at exactly 30, so the hold stays.
  queueBlocks(1, 30, 1, 5.0f);
  EXPECT_EQ(dequeueBuffer(0), nullptr);

  queueBlocks(0, 1, 1, 3.0f);  // channel 0, already above 30, releases at once
  EXPECT_EQ(takeFirstValue(0), 3.0f);
  EXPECT_EQ(takeFirstValue(1), 5.0f);
}

TEST_F(ChannelQueuesTest, BlocksLeaveEachQueueInTheOrderQueued) {
  for (int32_t i = 0; i < 31; ++i) {
    ASSERT_TRUE(enqueueBuffer(0, newSamples({100.0f + i}), 1));
    ASSERT_TRUE(enqueueBuffer(1, newSamples({200.0f + i, 0.5f}), 2));
  }
  // Takes exactly the 31 blocks queued. One more dequeue would find channel 1 empty and set the
  // hold again, which would stop the takes from channel 0 below.
  for (int32_t i = 0; i < 31; ++i) EXPECT_EQ(takeFirstValue(1), 200.0f + i);
  for (int32_t i = 0; i < 31; ++i) EXPECT_EQ(takeFirstValue(0), 100.0f + i);
}

TEST_F(ChannelQueuesTest, QueueLengthCountsChannelZeroOnlyIncludingEmptyBlocks) {
  queueBlocks(1, 10, 5, 1.0f);
  EXPECT_EQ(queueLength(), 0);

  queueBlocks(0, 2, 5, 1.0f);
  ASSERT_TRUE(enqueueBuffer(0, newSamples(0, 0.0f), 0));
  EXPECT_EQ(queueLength(), 3);

  queueBlocks(0, 28, 1, 1.0f);  // 31: released
  EXPECT_EQ(takeFirstValue(0), 1.0f);
  EXPECT_EQ(queueLength(), 30);
}

TEST_F(ChannelQueuesTest, RefusedChannelFreesTheSamplesAndQueuesNothing) {
  // enqueueBuffer takes over the samples even when it refuses them, so the caller must not free
  // them after a false return.
  EXPECT_FALSE(enqueueBuffer(8, newSamples({1.0f}), 1));
  EXPECT_FALSE(enqueueBuffer(-1, newSamples({1.0f}), 1));
  EXPECT_EQ(liveSampleArrays(), 0u);
  for (int32_t c = 0; c < MaxChannels; ++c) EXPECT_EQ(engine.queues[c].queueLength, 0);
}

TEST_F(ChannelQueuesTest, DrainFreesTheChannelsInUseAndLeavesTheHoldSet) {
  engine.channelCount = 2;
  queueBlocks(0, 5, 3, 1.0f);
  queueBlocks(1, 40, 3, 1.0f);
  queueBlocks(3, 31, 3, 1.0f);  // not in use: stays queued

  drainQueues();
  EXPECT_EQ(queueLength(), 0);
  EXPECT_EQ(engine.queues[1].queueLength, 0);
  // The 5 and 40 blocks of channels 0 and 1 are gone; only the 31 on channel 3 remain, left for
  // TearDown's resetQueues.
  EXPECT_EQ(liveSampleArrays(), 31u);
  EXPECT_EQ(dequeueBuffer(3), nullptr) << "hold must be set after draining";
}

TEST_F(ChannelQueuesTest, DrainWithNoChannelInUseFreesNothingAndClearsTheHold) {
  engine.channelCount = 0;
  queueBlocks(2, 3, 1, 4.0f);
  drainQueues();
  EXPECT_EQ(liveSampleArrays(), 3u);
  // Three queued blocks could not have released the hold, so this take succeeds only because the
  // drain cleared it.
  EXPECT_EQ(takeFirstValue(2), 4.0f);
}

TEST_F(ChannelQueuesTest, ResetFreesBlocksLeftFromBeforeAndHolds) {
  queueBlocks(0, 31, 2, 1.0f);
  queueBlocks(7, 4, 2, 1.0f);
  // Unlike drainQueues, the reset does not go by channelCount, which is 0 here: slot 7 is emptied
  // too.
  resetQueues();
  EXPECT_EQ(liveSampleArrays(), 0u);
  EXPECT_EQ(queueLength(), 0);

  queueBlocks(0, 30, 1, 1.0f);
  EXPECT_EQ(dequeueBuffer(0), nullptr);
}

}  // namespace
