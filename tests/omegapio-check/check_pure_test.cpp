// The check program's parts that touch no board: its command line, the test signal and the
// judgement of the interrupt figures.
#include <gtest/gtest.h>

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

InterruptFigures figures(uint32_t signalled, double medianMs, double seconds = 3.0) {
  InterruptFigures f{};
  f.seconds = seconds;
  f.signalled = signalled;
  f.steps = signalled / 20;
  f.medianGapSeconds = medianMs / 1e3;
  f.longestGapSeconds = medianMs / 1e3;
  return f;
}

TEST(InterruptJudgement, Table) {
  struct Case {
    InterruptFigures f;
    CheckStatus expected;
  } cases[] = {
      {figures(12000, 0.250), CheckOk},
      {figures(11500, 0.250), CheckOk},            // 3833 a second: within 5 %
      {figures(0, 0.0), CheckNoInterrupts},
      {figures(24000, 0.125), CheckRateFar},       // twice the rate
      {figures(6000, 0.500), CheckRateFar},        // half the rate, evenly spaced
      {figures(13500, 0.250), CheckRateFar},       // more waits than interrupts can give
      {figures(9000, 0.250), CheckCannotKeepUp},   // the rate is right, a quarter merged
      {figures(1, 0.0, 3.0), CheckRateFar},        // one interrupt in 3 s
  };
  for (const Case& c : cases) {
    EXPECT_EQ(judgeInterrupts(c.f), c.expected) << c.f.signalled << " " << c.f.medianGapSeconds;
  }
}

}  // namespace
