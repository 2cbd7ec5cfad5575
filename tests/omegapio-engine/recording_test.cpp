// The recording of a run: what it holds for a run played step by step, records that find the
// ring full counted into the file, and the telling of merged waits from the waits' times.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "fake_pioda.h"
#include "merged_waits.h"
#include "output_thread.h"
#include "recording.h"

namespace {

using RecordingTest = EngineTest;

// The lines of a recording with each line's time (its first field after a kind) left out,
// and without the merged waits: the double plays interrupts at no set pace.
std::vector<std::string> linesWithoutTimes(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("#merged,", 0) == 0) continue;
    if (line.rfind("#", 0) == 0) {
      const size_t comma = line.find(',');
      const size_t next = line.find(',', comma + 1);
      line = line.substr(0, comma) + (next == std::string::npos ? "" : line.substr(next));
    } else if (line != "time_s,channel,value") {
      line = line.substr(line.find(',') + 1);
    }
    lines.push_back(line);
  }
  return lines;
}

// A file of this process's own: the plain and sanitizer programs run side by side.
std::string tempPath(const char* name) {
  return testing::TempDir() + name + "-" + std::to_string(getpid()) + ".csv";
}

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(RecordingTest, HoldsCatchUpClockCheckAndValuesWhereTheRunHadThem) {
  const std::string path = tempPath("recording-run");
  ASSERT_TRUE(recordingStart(path.c_str(), 1, 1024));
  startRun(1, /*stepsUntilClockCheck=*/5);
  queueBlocks(0, 31, 2, 0.5f);  // the hold ends at the first step
  ASSERT_TRUE(fakePiodaDeliverInterrupts(20));
  queueBlocks(0, 11, 2, 1.5f);  // 41 blocks: catch-up at level 2, from the next step's reload
  ASSERT_TRUE(fakePiodaDeliverInterrupts(20 + 2 * 18));
  testCalendarSeconds.fetch_add(127);  // the clock check at step 5 finds 127 s: divider 19
  ASSERT_TRUE(fakePiodaDeliverInterrupts(18));
  ASSERT_TRUE(fakePiodaDeliverInterrupts(19));
  stopRun();
  recordingStop();

  const std::string text = fileText(path);
  // The start line: channels in use, then the calendar date and time (the tests' clock).
  const std::vector<std::string> lines = linesWithoutTimes(text);
  const std::vector<std::string> expected = {
      "time_s,channel,value", "#start,1,1970-01-12T13:46:40Z", "#part,1,1", "#hold,on,-1", "#hold,off", "0,0.5", "0,0.5", "#catchup,2,18", "0,0.5", "0,0.5", "0,0.5",
      "#clockcheck,127,19", "#catchup,2,19", "0,0.5", "0,0", "#end,0"};
  EXPECT_EQ(lines, expected) << text;
  std::remove(path.c_str());
}

TEST_F(RecordingTest, ClockCheckWithoutCatchUpSetsNoDivider) {
  const std::string path = tempPath("recording-check");
  ASSERT_TRUE(recordingStart(path.c_str(), 0, 64));
  startRun(0, /*stepsUntilClockCheck=*/1);
  testCalendarSeconds.fetch_add(3600);  // a clock set forward: measured, no divider set
  ASSERT_TRUE(fakePiodaDeliverInterrupts(20));
  stopRun();
  recordingStop();
  const std::vector<std::string> lines = linesWithoutTimes(fileText(path));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[4], "#clockcheck,3600,-");
  EXPECT_EQ(lines[5], "#end,0");
  std::remove(path.c_str());
}

// A writer that cannot write (a pipe nobody reads yet) leaves the ring full: the records that
// found it so are counted in #lost lines ahead of where they are missing and in the end
// line, and every value written is either in the file or counted.
TEST_F(RecordingTest, RecordsThatFindTheRingFullAreCountedInTheFile) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fcntl(fds[0], F_SETPIPE_SZ, 4096);
  const std::string path = "/dev/fd/" + std::to_string(fds[1]);
  ASSERT_TRUE(recordingStart(path.c_str(), 8, 16));
  close(fds[1]);  // the recording holds its own end of the pipe
  startRun(8);
  for (int32_t c = 0; c < 8; ++c) queueBlocks(c, 31, 40, static_cast<float>(c));
  // 1000 steps of 8 values: far more than the 16 records, the file's buffer and the pipe hold.
  ASSERT_TRUE(fakePiodaDeliverInterrupts(20 * 1000));

  std::string text;
  std::thread reader([&] {
    char buffer[65536];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  });
  stopRun();
  recordingStop();
  reader.join();
  close(fds[0]);

  uint64_t values = 0, lost = 0, endTotal = 0;
  bool ended = false;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("#lost,", 0) == 0) lost += std::stoull(line.substr(line.rfind(',') + 1));
    if (line.rfind("#end,", 0) == 0) {
      ended = true;
      endTotal = std::stoull(line.substr(line.rfind(',') + 1));
    }
    if (!line.empty() && line[0] != '#' && line[0] != 't') ++values;
  }
  EXPECT_TRUE(ended);
  EXPECT_GT(lost, 0u);
  EXPECT_EQ(endTotal, lost);
  // Each value written is a record: in the file, or counted among the lost (with the holds).
  EXPECT_LT(values, fakePiodaWriteCount());
  EXPECT_GE(values + lost, fakePiodaWriteCount());
  EXPECT_EQ(fakePiodaWriteCount(), 8u * 1001u);
}

TEST(MergedWaits, TellsMergedInterruptsFromTheWaitsTimes) {
  struct Case {
    const char* what;
    std::vector<int64_t> waits;  // -1: a wait that timed out
    std::vector<int32_t> merged;
  };
  const Case cases[] = {
      {"on time", {0, 250, 500, 750}, {0, 0, 0, 0}},
      {"a late wait alone merged nothing", {0, 400, 500, 750}, {0, 0, 0, 0}},
      {"late past the next interrupt", {0, 650, 750, 1000}, {0, 1, 0, 0}},
      {"a stall of 10 ms", {0, 10000, 10250}, {0, 39, 0}},
      {"an interrupt earlier than foreseen", {0, 240, 490, 740}, {0, 0, 0, 0}},
      {"after a time-out nothing is known", {0, 250, -1, 200000, 200250}, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    InterruptPhase phase{};
    std::vector<int32_t> merged;
    for (int64_t t : c.waits) {
      if (t < 0) {
        interruptPhaseLost(&phase);
        merged.push_back(0);
      } else {
        merged.push_back(interruptsMerged(&phase, t));
      }
    }
    EXPECT_EQ(merged, c.merged) << c.what;
  }
}

// The timer's and the clock's rates differ by 100 ppm either way: a minute of waits on time,
// some 200 us late, merges nothing; a stall among them still counts.
TEST(MergedWaits, FollowsATimerSlightlyOffTheNominalRate) {
  for (double period : {250.025, 249.975}) {
    InterruptPhase phase{};
    int64_t merged = 0;
    for (int64_t n = 0; n < 240000; ++n) {
      const int64_t late = n % 97 == 0 ? 200 : 3;
      if (n % 40000 == 20000) continue;  // one interrupt merged into the next wait
      merged += interruptsMerged(&phase, static_cast<int64_t>(n * period) + late);
    }
    EXPECT_EQ(merged, 6) << "period " << period;
  }
}

}  // namespace
