// What the recording tells of the board's timer: its rate measured from the waits' spacing,
// whatever the PC adds to single waits, and a line when no interrupt came after the start.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine_fixture.h"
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
