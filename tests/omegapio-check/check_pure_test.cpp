// The check program's parts that touch no board: its command line, the test signal and the
// judgement of the interrupt figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "check_args.h"
#include "board_timer.h"
#include "interrupt_figures.h"
#include "test_signal.h"
#include "timer_rate_tolerance.h"

namespace {

bool parse(std::vector<const char*> args, CheckOptions* options) {
  args.insert(args.begin(), "qoromegapiox86check");
  const char* error = nullptr;
  const bool parsed = parseCheckOptions(static_cast<int>(args.size()),
                                        const_cast<char**>(args.data()), options, &error);
  EXPECT_EQ(parsed, error == nullptr);
  return parsed;
}

TEST(CheckArgs, Defaults) {
  CheckOptions options;
  ASSERT_TRUE(parse({}, &options));
  EXPECT_EQ(options.seconds, 3u);
  EXPECT_FALSE(options.play);
  EXPECT_EQ(options.recordPath, nullptr);
}

TEST(CheckArgs, PlayWithSignalAndRecording) {
  CheckOptions options;
  ASSERT_TRUE(parse({"--seconds", "10", "--play", "0-2,5", "--signal", "ramp", "--frequency",
                     "2.5", "--amplitude", "-3", "--record", "r.csv"}, &options));
  EXPECT_EQ(options.seconds, 10u);
  const bool expected[MaxChannels] = {true, true, true, false, false, true, false, false};
  for (int c = 0; c < MaxChannels; ++c) EXPECT_EQ(options.playChannel[c], expected[c]) << c;
  EXPECT_EQ(options.signal.shape, SignalRamp);
  EXPECT_EQ(options.signal.frequency, 2.5);
  EXPECT_EQ(options.signal.amplitude, -3.0);
  EXPECT_STREQ(options.recordPath, "r.csv");
}

TEST(CheckArgs, Refused) {
  const std::vector<std::vector<const char*>> bad = {
      {"--seconds"}, {"--seconds", "0"}, {"--seconds", "86401"}, {"--seconds", "-1"},
      {"--seconds", "2x"}, {"--play"}, {"--play", "8"}, {"--play", "3-1"}, {"--play", "0,"},
      {"--play", ""}, {"--play", "0", "--signal", "square"}, {"--play", "0", "--frequency", "0"},
      {"--play", "0", "--frequency", "100.5"}, {"--play", "0", "--amplitude", "10.5"},
      {"--play", "0", "--amplitude", "nan"}, {"--play", "0", "--record", ""},
      {"--record", "r.csv"}, {"--signal", "sine"}, {"--amplitude", "1"}, {"--loud"}, {"3"},
      // Decimal numbers only.
      {"--play", "0", "--frequency", "0x10"}, {"--play", "0", "--amplitude", " 0x1p3"},
      {"--play", "0", "--amplitude", " 1"}, {"--play", "0", "--frequency", "1e1"},
      {"--play", "0", "--amplitude", "inf"}, {"--play", "0", "--amplitude", "-"},
      {"--play", "0", "--amplitude", "."}, {"--play", "0", "--amplitude", "1.5.0"},
      {"--help", "--seconds", "0"},
  };
  for (const auto& args : bad) {
    CheckOptions options;
    EXPECT_FALSE(parse(args, &options)) << args[0] << " " << (args.size() > 1 ? args[1] : "");
  }
}

TEST(CheckArgs, DecimalNumbers) {
  CheckOptions options;
  ASSERT_TRUE(parse({"--play", "0", "--frequency", "+.5", "--amplitude", "-2."}, &options));
  EXPECT_EQ(options.signal.frequency, 0.5);
  EXPECT_EQ(options.signal.amplitude, -2.0);
}

TEST(CheckArgs, HelpAndVersion) {
  // Whatever stands before it, parsed or not: the fault of an earlier option is no fault.
  for (const auto& args : std::vector<std::vector<const char*>>{
           {"--help"}, {"-h"}, {"/?"}, {"--seconds", "5", "--help"}, {"--play", "0", "/?"},
           {"--signal", "ramp", "--help"}}) {
    CheckOptions options;
    EXPECT_TRUE(parse(args, &options)) << args.back();
    EXPECT_TRUE(options.help) << args.back();
  }
  CheckOptions options;
  EXPECT_TRUE(parse({"--seconds", "5", "--version"}, &options));
  EXPECT_TRUE(options.version);
}

TEST(CheckArgs, UnknownArgumentNamed) {
  CheckOptions options;
  const char* args[] = {"qoromegapiox86check", "--seconds", "2", "--verbose"};
  const char* error = nullptr;
  EXPECT_FALSE(parseCheckOptions(4, const_cast<char**>(args), &options, &error));
  EXPECT_STREQ(error, "unknown argument --verbose");
}

TEST(TestSignal, ShapesAtTheNominalPace) {
  EXPECT_EQ(nominalStepsPerSecond(), 200.0);
  const TestSignal sine{SignalSine, 1.0, 2.0};
  EXPECT_EQ(signalSample(sine, 0), 0);
  EXPECT_EQ(signalSample(sine, 50), SignalFullScale);   // a quarter of a second
  EXPECT_EQ(signalSample(sine, 150), -SignalFullScale);
  EXPECT_EQ(signalSample(sine, 200), 0);                // one period on
  EXPECT_EQ(signalValue(sine, 50), 2.0f);
  const TestSignal ramp{SignalRamp, 2.0, 1.0};
  EXPECT_EQ(signalSample(ramp, 0), -SignalFullScale);
  EXPECT_EQ(signalSample(ramp, 50), 0);
  EXPECT_EQ(signalSample(ramp, 100), -SignalFullScale);  // the next period
  EXPECT_GT(signalSample(ramp, 99), SignalFullScale - 700);
  const TestSignal constant{SignalConstant, 1.0, 1.25};
  for (uint64_t step : {0u, 7u, 123456u}) EXPECT_EQ(signalValue(constant, step), 1.25f);
}

// Signalled waits as the count loop sees them (times in seconds, from an uptime far from 0):
// a timer at `factor` times its rate, each interrupt taken `late` after it is due; one that
// falls due while the waiter is still late merges into its wait.
struct WaitModel {
  double factor = 1.0;
  double seconds = 3.0;
  uint32_t loseEvery = 0;     // every n-th interrupt comes while the waiter is busy: merged
  uint32_t bunchEvery = 0;    // every n-th is taken 0.8 periods late, the next on time
  double jitterSeconds = 4e-6;  // each wait up to this late, at random
  // A busy PC's time slices: no thread of the process runs for the first `starvedSeconds` of
  // every `sliceSeconds`; then the interrupts due meanwhile come back to back. The count
  // begins as such a pause ends.
  double sliceSeconds = 0.0;
  double starvedSeconds = 0.0;
};

// The waits at these times (seconds) and whether each found its interrupt pending.
struct Waits {
  std::vector<double> at;
  std::vector<bool> pending;
};

// Those after a lost interrupt find one pending: it came while the waiter was busy.
Waits waitTimes(const WaitModel& m) {
  const double period = nominalInterruptPeriodSeconds() / m.factor;
  const double uptime = 86400.0 * 3;
  uint32_t random = 12345;
  const double begin = m.sliceSeconds > 0.0 ? 10 * m.sliceSeconds + m.starvedSeconds : 0.0;
  Waits w;
  double backlog = 0.0;
  bool lost = false;
  for (uint64_t i = 1; i * period < begin + m.seconds; ++i) {
    if (m.loseEvery != 0 && i % m.loseEvery == 0) {
      lost = true;
      continue;
    }
    random = random * 1103515245u + 12345u;
    double late = m.jitterSeconds * ((random >> 8) & 0xFFFF) / 65536.0;
    if (m.bunchEvery != 0 && i % m.bunchEvery == 0) late += 0.8 * period;
    double taken = i * period + late;
    if (m.sliceSeconds > 0.0) {
      const double slice = std::floor(taken / m.sliceSeconds) * m.sliceSeconds;
      if (taken < slice + m.starvedSeconds) {
        taken = slice + m.starvedSeconds + (backlog += 2e-6);
      } else {
        backlog = 0.0;
      }
    }
    if (taken >= begin && taken < begin + m.seconds) {
      w.at.push_back(uptime + taken);
      w.pending.push_back(lost);
    }
    lost = false;
  }
  return w;
}

// The figures of these waits over `seconds`, as countInterrupts makes them.
InterruptFigures figuresOf(const Waits& w, double seconds) {
  static GapCounts gaps;
  clearGaps(&gaps);
  InterruptFigures f{};
  f.seconds = seconds;
  f.signalled = static_cast<uint32_t>(w.at.size());
  f.steps = f.signalled / 20;
  for (size_t i = 0; i < w.at.size(); ++i) {
    if (w.pending[i]) f.pendingWaits += 1;
    if (i == 0) continue;
    noteGap(&gaps, w.at[i] - w.at[i - 1], w.pending[i]);
    f.longestGapSeconds = std::max(f.longestGapSeconds, w.at[i] - w.at[i - 1]);
  }
  gapFigures(&gaps, &f);
  return f;
}

// Waits at these times, none of which found an interrupt pending, or all.
InterruptFigures figuresOf(const std::vector<double>& at, double seconds,
                           bool pending = false) {
  return figuresOf(Waits{at, std::vector<bool>(at.size(), pending)}, seconds);
}

InterruptFigures figuresOf(const WaitModel& m) { return figuresOf(waitTimes(m), m.seconds); }

TEST(InterruptJudgement, RateFromTheGaps) {
  // A timer 0.1 % slow: the usual gap and the rate tell it, although no wait is on time.
  const InterruptFigures f = figuresOf(WaitModel{0.999});
  ASSERT_TRUE(f.rateMeasured);
  EXPECT_NEAR(f.periodSeconds / (250e-6 / 0.999), 1.0, 1e-4);
  EXPECT_NEAR(timerRate(f) / 3996.0, 1.0, 1e-4);
  EXPECT_EQ(f.bunchedWaits, 0u);
  EXPECT_EQ(f.mergedWaits, 0u);
  EXPECT_LT(rateResolution(f), 0.0005);
  // Lost interrupts do not change the rate, only how many the waits took.
  WaitModel lossy;
  lossy.loseEvery = 10;
  const InterruptFigures l = figuresOf(lossy);
  ASSERT_TRUE(l.rateMeasured);
  EXPECT_NEAR(timerRate(l) / 4000.0, 1.0, 1e-4);
  EXPECT_NEAR(l.mergedWaits, 1200, 1);
  EXPECT_NEAR(l.interrupts, 12000, 2);
  // Gaps past the bins: a wait every 20 s.
  std::vector<double> slow;
  for (int i = 0; i < 20; ++i) slow.push_back(1000.0 + 20.0 * i);
  const InterruptFigures s = figuresOf(slow, 400.0);
  ASSERT_TRUE(s.rateMeasured);
  EXPECT_NEAR(s.periodSeconds, 20.0, 1e-9);
  EXPECT_EQ(judgeInterrupts(s), CheckRateFar);
}

TEST(InterruptJudgement, Table) {
  const auto model = [](double factor, uint32_t loseEvery = 0, uint32_t bunchEvery = 0,
                         double jitterPeriods = 0.0) {
    WaitModel m;
    m.factor = factor;
    m.loseEvery = loseEvery;
    m.bunchEvery = bunchEvery;
    if (jitterPeriods > 0.0) m.jitterSeconds = jitterPeriods * 250e-6 / factor;
    return figuresOf(m);
  };
  // Two busy loops on the process's two cores: 4 ms slices, nearly all of them the loops'.
  const auto starved = [](double factor) {
    WaitModel m;
    m.factor = factor;
    m.seconds = 2.0;
    m.sliceSeconds = 4e-3;
    m.starvedSeconds = 3.9e-3;
    return figuresOf(m);
  };
  // Waits every 15 to 30 us, each merging many interrupts of a timer far too fast to follow.
  std::vector<double> flooded;
  uint32_t random = 1;
  for (double t = 5000.0; t < 5003.0; t += 15e-6 + 15e-6 * ((random >> 8) & 0xFF) / 256.0) {
    random = random * 1103515245u + 12345u;
    flooded.push_back(t);
  }
  // Waits at the program's own pace, every 30 us, each finding the interrupts pending: the
  // gaps are of one length, but the rate is only at least theirs.
  std::vector<double> paced;
  for (double t = 6000.0; t < 6003.0; t += 30e-6) paced.push_back(t);
  EXPECT_TRUE(figuresOf(paced, 3.0).rateMeasured);  // as far as the gaps tell
  const InterruptFigures followed = figuresOf(paced, 3.0, true);
  EXPECT_FALSE(followed.rateMeasured);
  // Lost interrupts in gaps of every length, one to four periods.
  std::vector<double> uneven;
  for (double t = 7000.0; t < 7003.0;) {
    for (int periods : {1, 1, 1, 2, 2, 2, 3, 3, 4, 4}) uneven.push_back(t += periods * 250e-6);
  }
  // A driver that signalled a few times, at no rate.
  const std::vector<double> sporadic = {10.0, 10.3, 10.31, 11.7, 12.0, 12.02, 12.9, 12.95};
  struct Case {
    const char* name;
    InterruptFigures f;
    CheckStatus expected;
    double factor;  // of the timer's rate, that a rate measured must give; 0: none
  } cases[] = {
      {"at its rate", model(1.0), CheckOk, 1.0},
      {"0.3 % slow", model(0.997), CheckOk, 0.997},
      {"0.3 % fast", model(1.003), CheckOk, 1.003},
      {"1 % slow", model(0.99), CheckRateFar, 0.99},
      {"1 % fast", model(1.01), CheckRateFar, 1.01},
      {"8 % fast", model(1.08), CheckRateFar, 1.08},
      {"8 % slow", model(0.92), CheckRateFar, 0.92},
      {"half the rate: gaps of two periods", model(0.5), CheckRateFar, 0.5},
      {"a hundredth of the rate", model(0.01), CheckRateFar, 0.01},
      {"twice the rate", model(2.0), CheckRateFar, 2.0},
      {"twice the rate, a third of it lost", model(2.0, 3), CheckRateFar, 2.0},
      // Each wait up to 0.45 periods late, as a timer twice as fast gives under wine with other
      // load: the shortest common gaps are near 0.8 periods, and whole periods of that count
      // a fifth too many.
      {"twice the rate, waits late by up to 0.45 periods", model(2.0, 0, 0, 0.45), CheckRateFar,
       2.0},
      // As widely spread, with a 25th of the interrupts lost and a 20th taken late: the waits
      // after the lost ones find them pending, as many as the groups that round to more
      // periods than waits, and the period the groups give bends with their rounding.
      {"twice the rate, waits late by up to 0.4 periods, a 25th lost", model(2.0, 25, 20, 0.4),
       CheckRateFar, 2.0},
      {"far too fast to follow", figuresOf(flooded, 3.0), CheckRateFar},
      {"followed at the program's own pace", followed, CheckRateFar},
      {"half the rate, a tenth lost", model(0.5, 10), CheckRateFar, 0.5},
      {"3 % lost", model(1.0, 33), CheckOk, 1.0},
      {"10 % lost", model(1.0, 10), CheckCannotKeepUp, 1.0},
      {"lost in gaps of every length", figuresOf(uneven, 3.0), CheckCannotKeepUp},
      {"some bunches", model(1.0, 0, 50), CheckOk, 1.0},
      {"bunches: the gaps do not tell", model(1.0, 0, 4), CheckCannotKeepUp, 1.0},
      {"half the rate in bunches", model(0.5, 0, 3), CheckCannotKeepUp, 0.5},
      {"time slices of a busy PC", starved(1.0), CheckCannotKeepUp, 1.0},
      {"time slices of a busy PC, 0.4 % fast", starved(1.004), CheckCannotKeepUp, 1.004},
      {"time slices of a busy PC, 1 % fast", starved(1.01), CheckRateFar, 1.01},
      {"time slices of a busy PC, twice the rate", starved(2.0), CheckRateFar, 2.0},
      {"none", figuresOf(std::vector<double>{}, 3.0), CheckNoInterrupts},
      {"one", figuresOf({5.0}, 3.0), CheckNoInterrupts},
      {"a few, at no rate", figuresOf(sporadic, 3.0), CheckNoInterrupts},
  };
  for (const Case& c : cases) {
    if (c.factor > 0.0 && c.f.rateMeasured) {
      EXPECT_NEAR(timerRate(c.f) / (TimerInterruptsPerSecond * c.factor), 1.0,
                  TimerRateTolerance)
          << c.name << ": measured " << timerRate(c.f) << ", period " << c.f.periodSeconds;
    }
    EXPECT_EQ(judgeInterrupts(c.f), c.expected)
        << c.name << ": rate " << timerRate(c.f) << (c.f.rateMeasured ? "" : " at least")
        << ", period " << c.f.periodSeconds << ", bunched " << c.f.bunchedWaits << ", regular "
        << c.f.regularFraction << ", interrupts " << c.f.interrupts;
  }
}

}  // namespace
