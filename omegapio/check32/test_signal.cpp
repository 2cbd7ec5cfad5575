/*
 * Each output step's value follows from its number alone, with no state kept between calls:
 * signalSample gives the integer sample, which signalValue scales to volts through convertSamples.
 */
#include "test_signal.h"

#include <cmath>

#include "board_timer.h"
#include "convert_samples.h"
#include "output_thread.h"

double nominalStepsPerSecond() { return TimerInterruptsPerSecond / NominalDivider; }

int32_t signalSample(const TestSignal& signal, uint64_t step) {
  const double cycles = signal.frequency * static_cast<double>(step) / nominalStepsPerSecond();
  // At 1 Hz and 200 steps a second, step 250 is 1.25 cycles, so phase 0.25, the sine's peak.
  const double phase = cycles - std::floor(cycles);  // 0 <= phase < 1
  switch (signal.shape) {
    case SignalSine:
      return static_cast<int32_t>(std::lround(SignalFullScale * std::sin(2.0 * M_PI * phase)));
    case SignalRamp:
      return static_cast<int32_t>(std::lround(SignalFullScale * (2.0 * phase - 1.0)));
    case SignalConstant:
      break;
  }
  return SignalFullScale;
}

float signalValue(const TestSignal& signal, uint64_t step) {
  const int32_t sample = signalSample(signal, step);
  float value = 0.0f;
  convertSamples(signal.amplitude / SignalFullScale, &sample, 1, &value);
  return value;
}
