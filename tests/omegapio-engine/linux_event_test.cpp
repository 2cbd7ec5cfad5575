// The Linux library's own interrupt event (platform_linux.cpp), and the start and the output
// thread on it with a driver that does nothing. The C library's mutex and condition calls
// fail on demand (pthread_faults.h).
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "board.h"
#include "platform_linux.h"
#include "pthread_faults.h"

namespace {

const char* name(WaitResult result) {
  switch (result) {
    case WaitSignalled: return "signalled";
    case WaitTimedOut: return "timed out";
    case WaitFailed: return "failed";
  }
  return "?";
}

class LinuxEventTest : public ::testing::Test {
 protected:
  void TearDown() override { clearPthreadFaults(); }
};

struct SignalCase {
  const char* what;
  int signals;  // before the first wait
  std::vector<WaitResult> waits;
};

// Auto-reset: a satisfied wait consumes the signal, and signals that come while it is set
// merge into one.
TEST_F(LinuxEventTest, EachSatisfiedWaitConsumesTheSignalAndSignalsMerge) {
  const SignalCase cases[] = {
      {"no signal", 0, {WaitTimedOut}},
      {"one signal", 1, {WaitSignalled, WaitTimedOut}},
      {"two signals", 2, {WaitSignalled, WaitTimedOut}},
  };
  for (const SignalCase& c : cases) {
    PlatformEvent event = platformCreateEvent();
    ASSERT_NE(event, nullptr);
    for (int i = 0; i < c.signals; ++i) platformSignalEvent(event);
    for (size_t w = 0; w < c.waits.size(); ++w) {
      EXPECT_STREQ(name(platformWaitEvent(event, 20)), name(c.waits[w])) << c.what << ", wait " << w + 1;
    }
    platformCloseEvent(event);
  }
}

TEST_F(LinuxEventTest, SignalDuringAWaitSatisfiesIt) {
  PlatformEvent event = platformCreateEvent();
  ASSERT_NE(event, nullptr);
  std::thread signaller([event] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    platformSignalEvent(event);
  });
  EXPECT_STREQ(name(platformWaitEvent(event, 5000)), name(WaitSignalled));
  signaller.join();
  EXPECT_STREQ(name(platformWaitEvent(event, 10)), name(WaitTimedOut));
  platformCloseEvent(event);
}

TEST_F(LinuxEventTest, AWaitErrorOtherThanTheTimeOutFailsTheWaitAtOnce) {
  PlatformEvent event = platformCreateEvent();
  ASSERT_NE(event, nullptr);
  failedTimedWaits.store(0);
  timedWaitFailures.store(1000);
  EXPECT_STREQ(name(platformWaitEvent(event, 100)), name(WaitFailed));
  EXPECT_EQ(failedTimedWaits.load(), 1u);
  // A signal already there is taken without waiting, error or not.
  platformSignalEvent(event);
  EXPECT_STREQ(name(platformWaitEvent(event, 100)), name(WaitSignalled));
  platformCloseEvent(event);
}

TEST_F(LinuxEventTest, FailedSetUpGivesNoEventAndTheStartCodeNine) {
  const double factors[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  for (std::atomic<int>* error : {&mutexInitError, &conditionInitError}) {
    error->store(EAGAIN);
    EXPECT_EQ(platformCreateEvent(), nullptr);
    EXPECT_EQ(startBoard(2, factors), StartEventFailed);
    error->store(0);
    // Nothing of the failed start is left running: the next one goes ahead.
    EXPECT_EQ(startBoard(2, factors), StartOk);
    stopBoard();
  }
}

// The output thread on waits that fail at once pauses for the wait's time-out between them
// (a spin would make millions), and a stop still ends it.
TEST_F(LinuxEventTest, OutputThreadPausesAfterEachFailedWait) {
  const double factors[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  ASSERT_EQ(startBoard(1, factors), StartOk);
  failedTimedWaits.store(0);
  timedWaitFailures.store(1000);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const uint64_t failed = failedTimedWaits.load();
  timedWaitFailures.store(0);
  const auto begin = std::chrono::steady_clock::now();
  stopBoard();
  const double stopMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  EXPECT_GE(failed, 2u);
  EXPECT_LE(failed, 15u);
  EXPECT_LT(stopMs, 1000.0);
}

}  // namespace
