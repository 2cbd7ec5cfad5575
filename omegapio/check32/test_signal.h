// The test signal of --play: integer samples at the nominal output pace, converted to output
// values as native_queueData converts the application's (convertSamples, one source).
#pragma once

#include <cstdint>

enum SignalShape { SignalSine, SignalRamp, SignalConstant };

struct TestSignal {
  SignalShape shape;
  double frequency;  // hertz; sine and ramp
  double amplitude;  // volts: the sine's peak, the ramp's end, the constant's value
};

constexpr double DefaultSignalFrequency = 1.0;
constexpr double DefaultSignalAmplitude = 1.0;
constexpr double MinSignalFrequency = 0.0;    // exclusive
constexpr double MaxSignalFrequency = 100.0;  // half the nominal 200 steps a second
constexpr double MaxSignalAmplitude = 10.0;
// Samples span -SignalFullScale..SignalFullScale, the factor maps that onto the amplitude.
constexpr int32_t SignalFullScale = 32767;

// Output steps a second at the nominal pace: the timer's rate over the nominal divider.
double nominalStepsPerSecond();
// The sample of output step `step` (from 0): sine from 0 rising; ramp (a sawtooth) from
// -full scale rising to full scale once a period; constant at full scale.
int32_t signalSample(const TestSignal& signal, uint64_t step);
// The value written at output step `step`.
float signalValue(const TestSignal& signal, uint64_t step);
