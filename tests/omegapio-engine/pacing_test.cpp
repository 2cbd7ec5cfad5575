// Catch-up and rounding, on the Java caller's side of the pacing.
#include <gtest/gtest.h>

#include "channel_queues.h"
#include "engine_fixture.h"
#include "output_thread.h"
#include "tracked_samples.h"

namespace {

// The level before matters as well as the length: 31 blocks leave catch-up off when it was off,
// but give level 1 when it was on.
struct CatchUpCase {
  int32_t levelBefore;  // 0: catch-up off
  int32_t channelZeroLength;
  int32_t level;
  uint16_t divider;
};

class CatchUpTest : public EngineTest, public ::testing::WithParamInterface<CatchUpCase> {};

TEST_P(CatchUpTest, LevelAndDividerFollowChannelZeroAfterTheEnqueue) {
  const CatchUpCase& row = GetParam();
  // Queued with enqueueBuffer alone, so that the level and divider set below are what
  // updateCatchUp starts from.
  for (int32_t i = 0; i < row.channelZeroLength; ++i) {
    ASSERT_TRUE(enqueueBuffer(0, newSamples({1.0f}), 1));
  }
  engine.catchUpLevel.store(row.levelBefore);
  engine.clockDivider.store(static_cast<uint16_t>(20 - row.levelBefore));

  updateCatchUp();
  EXPECT_EQ(engine.catchUpLevel.load(), row.level);
  EXPECT_EQ(engine.clockDivider.load(), row.divider);
}

// From off, catch-up starts only past 40 blocks, at level 2. Once on, it ends at 30 or fewer,
// drops to level 1 at exactly 31 and is at level 2 from 32 up, also when it was at 1.
INSTANTIATE_TEST_SUITE_P(Table, CatchUpTest,
                         ::testing::Values(CatchUpCase{0, 0, 0, 20}, CatchUpCase{0, 30, 0, 20},
                                           CatchUpCase{0, 31, 0, 20}, CatchUpCase{0, 40, 0, 20},
                                           CatchUpCase{0, 41, 2, 18}, CatchUpCase{0, 70, 2, 18},
                                           CatchUpCase{2, 0, 0, 20}, CatchUpCase{2, 30, 0, 20},
                                           CatchUpCase{2, 31, 1, 19}, CatchUpCase{1, 32, 2, 18},
                                           CatchUpCase{2, 40, 2, 18}, CatchUpCase{1, 41, 2, 18}));

using PacingTest = EngineTest;

TEST_F(PacingTest, EnqueueOnAnotherChannelActsOnChannelZerosLength) {
  for (int32_t i = 0; i < 41; ++i) ASSERT_TRUE(enqueueBuffer(0, newSamples({1.0f}), 1));
  // Channel 3 holds a single block, which would start nothing: the level 2 comes from the 41
  // blocks on channel 0.
  queueBlocks(3, 1, 1, 1.0f);
  EXPECT_EQ(engine.catchUpLevel.load(), 2);
  EXPECT_EQ(engine.clockDivider.load(), 18);
}

TEST_F(PacingTest, ResetPacingRestoresTheStartValues) {
  // Leaves level 2 and divider 18, so that with the fields set below each value checked has to be
  // changed by the reset.
  queueBlocks(0, 41, 1, 1.0f);
  engine.tickCountdown = 3;
  engine.stepsUntilClockCheck = 5;
  testCalendarSeconds.store(1234567);

  resetPacing();
  EXPECT_EQ(engine.clockDivider.load(), 20);
  EXPECT_EQ(engine.tickCountdown, 20);
  EXPECT_EQ(engine.catchUpLevel.load(), 0);
  EXPECT_EQ(engine.lastClockCheck, 1234567);
  EXPECT_EQ(engine.stepsUntilClockCheck, 24000);
}

TEST(RoundToNearestTest, HalvesGoAwayFromZero) {
  const struct {
    double x;
    int32_t rounded;
  } table[] = {{20.87, 21}, {19.2, 19}, {20.0, 20}, {2.5, 3}, {-2.5, -3}, {0.0, 0}, {-0.4, 0}};
  for (const auto& row : table) EXPECT_EQ(roundToNearest(row.x), row.rounded) << row.x;
}

}  // namespace
