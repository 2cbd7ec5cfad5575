// The engine tests' own event (platform_host.cpp) fails as the library's does: no event from
// a failed set-up, and a failed wait ends at once instead of spinning, on the waiter's side
// and on the side that plays interrupts. The C library's calls fail on demand
// (pthread_faults.h).
#include <gtest/gtest.h>

#include <cerrno>

#include "platform_host.h"
#include "pthread_faults.h"

namespace {

class HostEventTest : public ::testing::Test {
 protected:
  void TearDown() override { clearPthreadFaults(); }
};

TEST_F(HostEventTest, FailedSetUpGivesNoEvent) {
  for (std::atomic<int>* error : {&mutexInitError, &conditionInitError}) {
    error->store(EAGAIN);
    EXPECT_EQ(platformCreateEvent(), nullptr);
    error->store(0);
  }
  PlatformEvent event = platformCreateEvent();
  EXPECT_NE(event, nullptr);
  platformCloseEvent(event);
}

TEST_F(HostEventTest, AWaitErrorOtherThanTheTimeOutEndsTheWaitAtOnce) {
  PlatformEvent event = platformCreateEvent();
  ASSERT_NE(event, nullptr);
  failedTimedWaits.store(0);
  timedWaitFailures.store(1000);
  EXPECT_EQ(platformWaitEvent(event, 100), WaitFailed);
  EXPECT_EQ(failedTimedWaits.load(), 1u);

  // The player of interrupts, its signal never taken, gives up at its first failed wait.
  failedTimedWaits.store(0);
  timedWaitFailures.store(1000);
  hostBeginSignals(event, 1);
  EXPECT_FALSE(hostAwaitSignals(event));
  EXPECT_EQ(failedTimedWaits.load(), 1u);
  clearPthreadFaults();
  // The signal it left is the waiter's.
  EXPECT_EQ(platformWaitEvent(event, 100), WaitSignalled);
  EXPECT_EQ(platformWaitEvent(event, 10), WaitTimedOut);
  platformCloseEvent(event);
}

}  // namespace
