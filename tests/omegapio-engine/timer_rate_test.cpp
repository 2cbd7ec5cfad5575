// What the recording tells of the board's timer: its rate measured from the waits' spacing,
// whatever the PC adds to single waits, and a line when no interrupt came after the start;
// and what it tells when it cannot be written any more.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "fake_pioda.h"
#include "platform.h"
#include "recording.h"
#include "timer_rate.h"

namespace {

struct Figure {
  int64_t atMicros;
  double perSecond;
  int64_t windowMicros;
};

// Waits of a timer `factor` times the nominal 4000 a second over `seconds`, each 3 us after
// its interrupt; `late` every 7th wait comes 0.4 periods late (still before the next
// interrupt), `stalls` every 50th one comes 3.2 periods late (three interrupts merged into it),
// `timeOut` a wait every 2 s times out.
std::vector<Figure> measure(double factor, double seconds, bool late, bool stalls, bool timeOut) {
  const double period = 250.0 / factor;
  const auto count = static_cast<int64_t>(seconds * 1e6 / period);
  TimerRateMeter meter;
  timerRateReset(&meter);
  std::vector<Figure> figures;
  int64_t lastTimeOut = 0;
  for (int64_t k = 1; k < count; ++k) {
    double at = k * period + 3;
    if (stalls && k % 50 == 0) {
      at += 3.2 * period;
      k += 3;
    } else if (late && k % 7 == 0) {
      at += 0.4 * period;
    }
    const auto now = static_cast<int64_t>(at);
    if (timeOut && now - lastTimeOut >= 2000000) {
      lastTimeOut = now;
      timerRateLost(&meter);
      continue;
    }
    Figure f{now, 0, 0};
    if (timerRateWait(&meter, now, &f.perSecond, &f.windowMicros)) figures.push_back(f);
  }
  return figures;
}

TEST(TimerRate, MeasuresTheTimersRateWhateverThePcAddsToSingleWaits) {
  struct Case {
    const char* what;
    bool late, stalls, timeOut;
  };
  const Case cases[] = {
      {"waits on time", false, false, false},
      {"late waits", true, false, false},
      {"waits that merged interrupts", false, true, false},
      {"late and merged waits, waits that timed out", true, true, true},
  };
  for (double factor : {0.01, 0.5, 0.97, 0.995, 1.0, 1.005, 1.03, 2.0, 100.0}) {
    for (const Case& c : cases) {
      // 2.5 us apart, the clock's whole microseconds are as coarse as the PC's lateness.
      if (factor > 10 && (c.late || c.stalls)) continue;
      const double seconds = factor < 0.1 ? 40 : 12;
      const std::vector<Figure> figures = measure(factor, seconds, c.late, c.stalls, c.timeOut);
      const std::string what = std::string(c.what) + ", factor " + std::to_string(factor);
      ASSERT_GE(figures.size(), 2u) << what;
      // The first about 1 s after the start (the sample of the first median before it), then
      // about every 5 s.
      const double firstAfter = 63 * 250.0 / factor + 1e6;
      EXPECT_GE(figures[0].atMicros, firstAfter) << what;
      EXPECT_LT(figures[0].atMicros, firstAfter + 6 * 250.0 / factor + 5e4) << what;
      EXPECT_GE(figures[0].windowMicros, FirstRateWindowMicros) << what;
      for (size_t i = 1; i < figures.size(); ++i) {
        EXPECT_GE(figures[i].windowMicros, RateWindowMicros) << what;
        EXPECT_LT(figures[i].windowMicros, 2 * RateWindowMicros) << what;
        EXPECT_EQ(figures[i].atMicros - figures[i - 1].atMicros, figures[i].windowMicros) << what;
      }
      // Fine enough for a tolerance of 0.5 %: within 0.01 % of the rate.
      for (const Figure& f : figures) {
        EXPECT_NEAR(f.perSecond / (4000 * factor), 1.0, 1e-4)
            << what << ", figure at " << f.atMicros << " us: " << f.perSecond;
      }
    }
  }
}

// A timer that changes its rate is followed: within the next window when the new period
// still lies in the band, once two windows passed without a steady wait when it does not.
TEST(TimerRate, FollowsATimerThatChangesItsRate) {
  for (double after : {260.0, 500.0}) {
    TimerRateMeter meter;
    timerRateReset(&meter);
    std::vector<double> rates;
    double at = 0;
    while (at < 30e6) {
      at += at < 8e6 ? 250.0 : after;
      double perSecond = 0;
      int64_t window = 0;
      if (timerRateWait(&meter, static_cast<int64_t>(at), &perSecond, &window)) rates.push_back(perSecond);
    }
    ASSERT_GE(rates.size(), 3u) << after;
    EXPECT_NEAR(rates.front(), 4000, 0.5) << after;
    EXPECT_NEAR(rates.back(), 1e6 / after, 0.5) << after;
  }
}

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

using TimerRateRecordingTest = EngineTest;

// No interrupt at all with blocks queued: one line, a second after the start, with the blocks
// queued; no rate.
TEST_F(TimerRateRecordingTest, NoInterruptsAfterTheStartIsOneLineWithTheBlocksQueued) {
  const std::string path = testing::TempDir() + "recording-silent-" + std::to_string(getpid()) + ".csv";
  ASSERT_TRUE(recordingStart(path.c_str(), 2, 1024));
  startRun(2);
  queueBlocks(0, 20, 2, 0.5f);
  queueBlocks(1, 13, 2, 0.5f);
  platformSleep(1400);  // the output thread's waits time out every 100 ms
  stopRun();
  recordingStop();
  const std::string text = fileText(path);
  size_t lines = 0;
  double at = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("#nointerrupts,", 0) != 0) continue;
    ++lines;
    at = std::stod(line.substr(14));
    EXPECT_EQ(line.substr(line.rfind(',') + 1), "33") << line;
  }
  EXPECT_EQ(lines, 1u) << text;
  EXPECT_GE(at, 1.0) << text;
  EXPECT_EQ(text.find("#timer,"), std::string::npos) << text;
  std::remove(path.c_str());
}

}  // namespace

namespace {

// A recording that cannot be written any more: one line on standard output naming the file
// and the cause, however many writes fail; the run plays on; the file, where it can still be
// written, ends at a whole line with one that says where it was cut.
TEST_F(TimerRateRecordingTest, ARecordingThatCannotBeWrittenSaysSoOnceAndIsCutAtAWholeLine) {
  struct Case {
    const char* what;
    std::string path;
    rlim_t limit;  // RLIMIT_FSIZE while the recording is written; 0 for none
    const char* cause;
  };
  const std::string limited = testing::TempDir() + "recording-limited-" + std::to_string(getpid()) + ".csv";
  const Case cases[] = {
      {"/dev/full", "/dev/full", 0, "No space left on device"},
      {"a file that reaches its size limit", limited, 3000, "File too large"},
  };
  for (const Case& c : cases) {
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);
    const uint64_t writesBefore = fakePiodaWriteCount();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(recordingStart(c.path.c_str(), 1, 4096)) << c.what;
    if (c.limit != 0) {
      rlimit limit = before;
      limit.rlim_cur = c.limit;
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    startRun(1);
    queueBlocks(0, 31, 10, 0.25f);
    // 300 steps of values: more than the limit holds, in several of the writer's periods.
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(fakePiodaDeliverInterrupts(20 * 100)) << c.what;
      platformSleep(150);
    }
    stopRun();
    recordingStop();
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, handler);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, std::string("QOR_OMEGAPIO_RECORD: cannot write ") + c.path + " (" + c.cause +
                       "); the recording is cut there, the stream plays on\n")
        << c.what;
    EXPECT_EQ(fakePiodaWriteCount() - writesBefore, 301u) << c.what << ": the stream played on";
    if (c.limit == 0) continue;
    const std::string text = fileText(c.path);
    ASSERT_FALSE(text.empty()) << c.what;
    EXPECT_LE(text.size(), c.limit) << c.what;
    EXPECT_EQ(text.back(), '\n') << c.what;
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 3u) << text;
    const std::string cut = "#cut,";
    ASSERT_EQ(lines.back().rfind(cut, 0), 0u) << text;
    // At the time of the last line kept, which is whole.
    const std::string& last = lines[lines.size() - 2];
    EXPECT_EQ(lines.back(), cut + last.substr(0, last.find(',')) + "," + c.cause) << text;
    EXPECT_EQ(std::count(last.begin(), last.end(), ','), 2) << text;
    EXPECT_EQ(text.find("#end,"), std::string::npos) << text;
    std::remove(c.path.c_str());
  }
}

}  // namespace
