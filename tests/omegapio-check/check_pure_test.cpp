// The check program's parts that touch no board: its command line, the test signal and the
// judgement of the interrupt figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "check_args.h"
#include "interrupt_figures.h"
#include "test_signal.h"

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
  };
  for (const auto& args : bad) {
    CheckOptions options;
    EXPECT_FALSE(parse(args, &options)) << args[0] << " " << (args.size() > 1 ? args[1] : "");
  }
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

// `waits` signalled waits in `seconds`, their gaps spread as `spread` gives: (microseconds,
// share of the gaps).
InterruptFigures figures(uint32_t waits, std::vector<std::pair<uint32_t, double>> spread,
                         double seconds = 3.0) {
  static uint32_t bins[GapBins + 1];
  std::fill(std::begin(bins), std::end(bins), 0u);
  for (const auto& [micros, share] : spread) bins[micros] += static_cast<uint32_t>(share * waits);
  InterruptFigures f{};
  f.seconds = seconds;
  f.signalled = waits;
  f.steps = waits / 20;
  gapFigures(bins, &f);
  return f;
}

TEST(InterruptJudgement, GapFigures) {
  const InterruptFigures f = figures(10000, {{20, 0.3}, {250, 0.5}, {251, 0.1}, {700, 0.1}});
  EXPECT_EQ(f.bunchedWaits, 3000u);  // under 125 us
  EXPECT_NEAR(f.medianGapSeconds, 250.5e-6, 1e-9);
  EXPECT_NEAR(f.regularFraction, 6.0 / 7.0, 1e-9);
  EXPECT_EQ(figures(1, {}).medianGapSeconds, 0.0);
}

TEST(InterruptJudgement, Table) {
  struct Case {
    InterruptFigures f;
    CheckStatus expected;
  } cases[] = {
      {figures(12000, {{250, 1.0}}), CheckOk},
      {figures(11500, {{250, 0.96}, {500, 0.04}}), CheckOk},  // 3833 a second: within 5 %
      {figures(0, {}), CheckNoInterrupts},
      {figures(100, {{250, 1.0}}), CheckNoInterrupts},        // next to none: 33 a second
      {figures(24000, {{125, 1.0}}), CheckRateFar},           // twice the rate
      {figures(13500, {{20, 0.3}, {250, 0.7}}), CheckRateFar},  // more waits than 4000 give
      {figures(6000, {{500, 0.95}, {20, 0.05}}), CheckRateFar}, // half the rate, evenly spaced
      {figures(9000, {{250, 0.7}, {500, 0.2}, {750, 0.1}}), CheckCannotKeepUp},
      // Lost interrupts in gaps of every length are not a slow timer.
      {figures(6000, {{250, 0.3}, {500, 0.3}, {750, 0.2}, {1000, 0.2}}), CheckCannotKeepUp},
      // Late interrupts in bunches: most gaps tiny, the rest long; the count is near 4000.
      {figures(11000, {{20, 0.6}, {600, 0.4}}), CheckCannotKeepUp},
      // Half the rate, but in bunches: the gaps do not tell a slow timer.
      {figures(6000, {{20, 0.6}, {4000, 0.4}}), CheckCannotKeepUp},
      {figures(6000, {{20, 0.09}, {500, 0.91}}), CheckRateFar},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(judgeInterrupts(c.f), c.expected) << c.f.signalled << " " << c.f.medianGapSeconds;
  }
}

}  // namespace
