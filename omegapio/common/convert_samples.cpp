#include "convert_samples.h"

// Built with SSE2 arithmetic on 32-bit x86: x87 extended precision would round the product
// twice. x86-64 has SSE2 arithmetic only, so both DLLs give the same bits.
void convertSamples(double factor, const int32_t* samples, int32_t count, float* out) {
  for (int32_t i = 0; i < count; ++i) {
    out[i] = static_cast<float>(static_cast<double>(samples[i]) * factor);
  }
}
