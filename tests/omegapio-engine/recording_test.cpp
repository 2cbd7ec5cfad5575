// The recording of a run: what it holds for a run played step by step (its holds, a pause of
// the interrupts, the stop's zeros), the file written anew, records that find the ring full
// counted into the file and a full ring written out whole, and the telling of merged waits
// from the waits' times.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "channel_queues.h"
#include "engine_fixture.h"
#include "fake_pioda.h"
#include "merged_waits.h"
#include "output_thread.h"
#include "platform_host.h"
#include "recording.h"
#include "tracked_samples.h"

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

std::vector<std::string> holdLines(const std::string& text) {
  std::vector<std::string> holds;
  for (const std::string& line : linesWithoutTimes(text)) {
    if (line.rfind("#hold,", 0) == 0) holds.push_back(line);
  }
  return holds;
}

// Channel 1 runs dry at step 3 while channel 0 is midway through a block of 5: the hold begins
// there, on channel 1, and ends at the first step after the refill; the steps that only play
// on through channel 0's block dequeue nothing and change nothing.
TEST_F(RecordingTest, AHoldBeginsOnTheChannelThatRanDryAndEndsAtTheRefill) {
  const std::string path = tempPath("recording-holds");
  ASSERT_TRUE(recordingStart(path.c_str(), 2, 1024));
  startRun(2);
  queueBlocks(1, 1, 2, 2.0f);
  queueBlocks(0, 31, 5, 1.0f);
  ASSERT_TRUE(fakePiodaDeliverInterrupts(20 * 6));
  ASSERT_EQ(fakePiodaWrites(0).size(), 5u);
  queueBlocks(1, 31, 2, 2.0f);
  ASSERT_TRUE(fakePiodaDeliverInterrupts(20 * 2));
  stopRun();
  recordingStop();

  const std::string text = fileText(path);
  const std::vector<std::string> expected = {"#hold,on,-1", "#hold,off", "#hold,on,1", "#hold,off"};
  EXPECT_EQ(holdLines(text), expected) << text;
  std::remove(path.c_str());
}

// Returns once the output thread has come back to wait after a wait that timed out.
void awaitTimedOutWait() {
  const uint64_t waits = hostWaitsStarted.load();
  while (hostWaitsStarted.load() == waits) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Interrupts that stop for longer than a wait's time-out were not merged: no interrupt came.
TEST_F(RecordingTest, InterruptsPausedPastAWaitsTimeOutMergeNone) {
  const std::string path = tempPath("recording-pause");
  ASSERT_TRUE(recordingStart(path.c_str(), 1, 1024));
  startRun(1);
  queueBlocks(0, 31, 10, 1.0f);
  ASSERT_TRUE(fakePiodaDeliverInterrupts(20 * 2));
  awaitTimedOutWait();
  ASSERT_TRUE(fakePiodaDeliverInterrupts(20 * 2));
  stopRun();
  recordingStop();

  // As many as a time-out's span holds, less the one that came: what the pause would give.
  constexpr int64_t pauseMerged = int64_t{InterruptWaitMs} * 1000 / InterruptPeriodMicros - 1;
  const std::string text = fileText(path);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("#merged,", 0) != 0) continue;
    EXPECT_LT(std::stoll(line.substr(line.rfind(',') + 1)), pauseMerged) << line;
  }
  std::remove(path.c_str());
}

// The stop's zeros are written at the stop, not at the last step before it.
TEST_F(RecordingTest, TheStopsZerosCarryTheTimeOfTheStop) {
  const std::string path = tempPath("recording-zeros");
  ASSERT_TRUE(recordingStart(path.c_str(), 2, 1024));
  const int64_t started = platformMicroseconds();  // after the recording's own origin
  startRun(2);
  queueBlocks(0, 31, 10, 1.0f);
  queueBlocks(1, 31, 10, 2.0f);
  ASSERT_TRUE(fakePiodaDeliverInterrupts(20));
  awaitTimedOutWait();  // the last step lies a time-out back
  const int64_t beforeStop = platformMicroseconds();
  stopRun();
  recordingStop();

  std::vector<int64_t> zeros;
  std::istringstream in(fileText(path));
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > 4 && line.compare(line.size() - 2, 2, ",0") == 0 && line[0] != '#') {
      zeros.push_back(std::llround(std::stod(line) * 1e6));
    }
  }
  ASSERT_EQ(zeros.size(), 2u);
  for (int64_t t : zeros) EXPECT_GE(t, beforeStop - started);
  std::remove(path.c_str());
}

// The regular files this process holds open.
std::vector<std::string> openFiles() {
  std::vector<std::string> files;
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return files;
  while (dirent* entry = readdir(fds)) {
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && target[0] == '/' && std::atoi(entry->d_name) != dirfd(fds)) {
      files.emplace_back(target, static_cast<size_t>(n));
    }
  }
  closedir(fds);
  return files;
}

// A start writes its file anew, whatever an earlier, longer run left where it writes: the
// file the start opened holds this run alone.
TEST_F(RecordingTest, AStartWritesItsFileAnew) {
  const std::string path = tempPath("recording-anew");
  {
    std::ofstream older(path);
    older << "time_s,channel,value\n#start,0.000000,1,2026-12-31T00:00:00Z\n";
    for (int i = 0; i < 1000; ++i) older << i * 0.005 << ",0,9.5\n";
    older << "#end,5.000000,0\n";
  }
  const std::vector<std::string> before = openFiles();
  ASSERT_TRUE(recordingStart(path.c_str(), 1, 64));
  std::vector<std::string> written;
  for (const std::string& file : openFiles()) {
    if (std::find(before.begin(), before.end(), file) == before.end()) written.push_back(file);
  }
  startRun(1);
  queueBlocks(0, 31, 1, 0.5f);
  ASSERT_TRUE(fakePiodaDeliverInterrupts(20));
  stopRun();
  recordingStop();

  ASSERT_EQ(written.size(), 1u) << "files the start opened";
  const std::string text = fileText(written[0]);
  // The earlier file is kept beside it as run 1.
  const std::vector<std::string> expected = {"time_s,channel,value", "#start,1,1970-01-12T13:46:40Z",
                                             "#part,2,1", "#hold,on,-1", "#hold,off", "0,0.5", "0,0", "#end,0"};
  EXPECT_EQ(linesWithoutTimes(text), expected) << text;
  std::remove(written[0].c_str());
  if (written[0] != path) std::remove(path.c_str());
  char kept[4096];
  ASSERT_TRUE(recordingKeptName(path.c_str(), 1, 1, kept, sizeof kept));
  std::remove(kept);
}

// A value of one channel's stream, distinct from every other, whose line is long and of a
// length that varies from line to line (so that the writer's buffer fills at varied places).
float distinctValue(int32_t channel, int32_t index) {
  const float n = static_cast<float>(channel * 100000 + index) + 0.125f;
  return -std::ldexp(n, static_cast<int>((index * 7 + channel * 3) % 5) * 25);
}

void queueDistinctValues(int32_t channels, int32_t blocks, int32_t samplesPerBlock) {
  for (int32_t c = 0; c < channels; ++c) {
    for (int32_t b = 0; b < blocks; ++b) {
      float* samples = newSamples(samplesPerBlock, 0.0f);
      for (int32_t i = 0; i < samplesPerBlock; ++i) samples[i] = distinctValue(c, b * samplesPerBlock + i);
      ASSERT_TRUE(enqueueBuffer(c, samples, samplesPerBlock));
      updateCatchUp();
    }
  }
}

// What a recording read back says: its value lines by channel, its lost counts and its end.
struct ReadBack {
  std::vector<std::vector<float>> values = std::vector<std::vector<float>>(MaxChannels);
  uint64_t valueLines = 0, lost = 0, endTotal = 0;
  bool ended = false;
  size_t malformed = 0;     // lines that are no line of a recording
  size_t timesBack = 0;     // lines whose time is before the line ahead of them
};

ReadBack readBack(const std::string& text) {
  ReadBack r;
  std::istringstream in(text);
  std::string line;
  double last = 0;
  while (std::getline(in, line)) {
    if (line == "time_s,channel,value") continue;
    const bool event = !line.empty() && line[0] == '#';
    const size_t comma = line.find(',');
    char* end = nullptr;
    const char* timeText = event && comma != std::string::npos ? line.c_str() + comma + 1 : line.c_str();
    const double t = std::strtod(timeText, &end);
    if (end == timeText || *end != ',') {
      ++r.malformed;
      continue;
    }
    if (t < last) ++r.timesBack;
    last = t;
    const std::string rest = end + 1;
    if (line.rfind("#lost,", 0) == 0) r.lost += std::stoull(rest);
    if (line.rfind("#end,", 0) == 0) {
      r.ended = true;
      r.endTotal = std::stoull(rest);
    }
    if (event) continue;
    unsigned channel = 0;
    float value = 0;
    if (std::sscanf(rest.c_str(), "%u,%g", &channel, &value) != 2 || channel >= MaxChannels) {
      ++r.malformed;
      continue;
    }
    r.values[channel].push_back(value);
    ++r.valueLines;
  }
  return r;
}

// True when `part` is `whole` with some of its elements left out, the rest in their order.
bool inOrderWithin(const std::vector<float>& part, const std::vector<float>& whole) {
  size_t next = 0;
  for (float v : part) {
    while (next < whole.size() && whole[next] != v) ++next;
    if (next == whole.size()) return false;
    ++next;
  }
  return true;
}

// Reads a pipe's other end on a thread of its own until every writer has closed it; what the
// test put in it first is left out.
struct PipeReader {
  int fd;
  size_t filler;
  std::string text;
  std::thread thread;
  void start() {
    thread = std::thread([this] {
      char buffer[65536];
      ssize_t n;
      while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
      text.erase(0, filler);
    });
  }
  void finish() {
    thread.join();
    close(fd);
  }
};

// The recording's file as a pipe that nobody reads yet, already full: the writer blocks at
// its first write.
std::string blockingFile(PipeReader* reader) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  fcntl(fds[0], F_SETPIPE_SZ, 4096);
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  reader->filler = 0;
  while (write(fds[1], "x", 1) == 1) reader->filler += 1;
  fcntl(fds[1], F_SETFL, 0);
  reader->fd = fds[0];
  return "/dev/fd/" + std::to_string(fds[1]);
}

void closeOurEnd(const std::string& path) { close(std::stoi(path.substr(8))); }

// A writer that cannot write leaves the ring full: the records that found it so are counted
// in #lost lines ahead of where they are missing and in the end line, the last of the stop's
// eight zeros among them (the ring holds four records); what the file holds of each channel
// is the driver's writes in their order, some left out, and the times never go back.
TEST_F(RecordingTest, RecordsThatFindTheRingFullAreCountedInTheFile) {
  PipeReader reader;
  const std::string path = blockingFile(&reader);
  ASSERT_TRUE(recordingStart(path.c_str(), 8, 4));
  closeOurEnd(path);  // the recording holds its own end of the pipe
  startRun(8);
  queueDistinctValues(8, 31, 40);
  ASSERT_TRUE(fakePiodaDeliverInterrupts(20 * 1000));
  stopThread();
  reader.start();
  drainQueues();
  recordingStop();
  reader.finish();

  const ReadBack r = readBack(reader.text);
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.malformed, 0u);
  EXPECT_EQ(r.timesBack, 0u);
  EXPECT_GT(r.lost, 0u);
  EXPECT_EQ(r.endTotal, r.lost) << "the #lost lines and the end's count differ";
  for (uint16_t c = 0; c < 8; ++c) {
    EXPECT_TRUE(inOrderWithin(r.values[c], fakePiodaWrites(c))) << "channel " << c;
  }
  ASSERT_FALSE(r.values[0].empty());
  EXPECT_EQ(r.values[0][0], distinctValue(0, 0));
  // Each value written is a record: in the file, or counted among the lost (with the holds).
  EXPECT_LT(r.valueLines, fakePiodaWriteCount());
  EXPECT_GE(r.valueLines + r.lost, fakePiodaWriteCount());
  EXPECT_EQ(fakePiodaWriteCount(), 8u * 1001u);
}

// The run's own ring, filled while its writer cannot write: once the pipe is read, the writer
// turns the whole ring into lines at once, many times its buffer, and every line is whole
// (AddressSanitizer sees a line put past the buffer's end).
TEST_F(RecordingTest, AWholeRingTurnedIntoLinesAtOnceGivesWholeLines) {
  PipeReader reader;
  const std::string path = blockingFile(&reader);
  ASSERT_TRUE(recordingStart(path.c_str(), 8, RecordingRingRecords));
  closeOurEnd(path);
  startRun(8);
  const int32_t steps = static_cast<int32_t>(RecordingRingRecords / 8 + 500);
  queueDistinctValues(8, 31, steps / 30);
  ASSERT_TRUE(fakePiodaDeliverInterrupts(20u * static_cast<uint32_t>(steps)));
  reader.start();
  stopRun();
  recordingStop();
  reader.finish();

  const ReadBack r = readBack(reader.text);
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.malformed, 0u);
  EXPECT_EQ(r.timesBack, 0u);
  EXPECT_GE(r.valueLines + 2, RecordingRingRecords) << "the ring, less its two holds, was not filled";
  EXPECT_GE(r.valueLines + r.lost, fakePiodaWriteCount());
  EXPECT_EQ(r.endTotal, r.lost);
  for (uint16_t c = 0; c < 8; ++c) {
    EXPECT_TRUE(inOrderWithin(r.values[c], fakePiodaWrites(c))) << "channel " << c;
  }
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
