// The conversion of native_queueData, one source for every build: the engine's own (the
// 32-bit DLL, its helper, Linux) and the 64-bit DLL, which converts before a block crosses to
// its helper, so that the same values reach the driver bit for bit. Calling thread.
#pragma once

#include <cstdint>

// out[i] = samples[i] as an exact double, times `factor` in double precision, rounded once
// to float.
void convertSamples(double factor, const int32_t* samples, int32_t count, float* out);
