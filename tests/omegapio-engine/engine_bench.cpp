// Cost of the output thread's paced work. The budget is one timer interrupt, 250 us
// (250000 ns): a step's time divided by 250000 ns is its share of that budget.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "channel_queues.h"
#include "output_thread.h"

namespace {

constexpr int32_t SamplesPerBlock = 1000;
constexpr int32_t BlocksPerRefill = 40;

float* newBlockSamples() {
  float* samples = static_cast<float*>(malloc(sizeof(float) * SamplesPerBlock));
  for (int32_t i = 0; i < SamplesPerBlock; ++i) samples[i] = 0.001f * i;
  return samples;
}

void refill(int32_t channels) {
  for (int32_t b = 0; b < BlocksPerRefill; ++b) {
    for (int32_t c = 0; c < channels; ++c) enqueueBuffer(c, newBlockSamples(), SamplesPerBlock);
  }
}

// One output step with every channel in use playing; a block finishes every 1000 steps,
// so the dequeue and release of blocks are included at their real rate.
void BM_OutputStep(benchmark::State& state) {
  int32_t channels = static_cast<int32_t>(state.range(0));
  engine.channelCount = channels;
  engine.stopRequested.store(0);
  resetQueues();
  refill(channels);
  SampleBuffer* currentBlock[MaxChannels] = {};
  int64_t stepsLeft = int64_t{SamplesPerBlock} * (BlocksPerRefill - 1);
  for (auto _ : state) {
    outputStep(currentBlock);
    if (--stepsLeft == 0) {
      state.PauseTiming();
      refill(channels);
      stepsLeft = int64_t{SamplesPerBlock} * BlocksPerRefill;
      state.ResumeTiming();
    }
  }
  for (SampleBuffer* block : currentBlock) {
    if (block != nullptr) freeBuffer(block);
  }
  drainQueues();
  engine.stopRequested.store(1);
}
BENCHMARK(BM_OutputStep)->Arg(1)->Arg(8);

// One block through its queue: the binding's sample allocation, enqueueBuffer (record
// allocation and link), dequeueBuffer and the release of block and samples.
void BM_EnqueueDequeueBlock(benchmark::State& state) {
  engine.channelCount = 1;
  resetQueues();
  for (int32_t b = 0; b <= HoldReleaseLength; ++b) enqueueBuffer(0, newBlockSamples(), 1);
  for (auto _ : state) {
    enqueueBuffer(0, static_cast<float*>(malloc(sizeof(float) * SamplesPerBlock)), SamplesPerBlock);
    freeBuffer(dequeueBuffer(0));
  }
  resetQueues();
}
BENCHMARK(BM_EnqueueDequeueBlock);

}  // namespace

BENCHMARK_MAIN();
