// The conversion in native_queueData, natively on the host (amd64): the binding's own
// source, with its allocation and enqueue, against memcpy of the same bytes. The same
// figures under wine, for the 32-bit DLL itself, come from omegapio_bench.exe.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "channel_queues.h"
#include "minimal_jni.h"

extern "C" void JNICALL Java_qor_omegapio_OmegaPIO_native_1queueData(JNIEnv*, jclass, jint,
                                                                     jintArray);

namespace {

constexpr int BlocksBetweenReleases = 16;

std::vector<jint> javaSamples(size_t count) {
  std::vector<jint> samples(count);
  for (size_t i = 0; i < count; ++i) samples[i] = static_cast<jint>(i * 2654435761u);
  return samples;
}

// One block through native_queueData while no board runs; the queued blocks are released
// outside the timing every few blocks, as the output thread would release played ones.
void BM_QueueData(benchmark::State& state) {
  std::vector<jint> samples = javaSamples(state.range(0));
  JavaIntArray array = javaIntArray(samples.data(), static_cast<jsize>(samples.size()));
  engine.channelScale[0] = 0.001;
  int queued = 0;
  for (auto _ : state) {
    Java_qor_omegapio_OmegaPIO_native_1queueData(minimalJniEnv(), nullptr, 0, asJavaArray(&array));
    if (++queued == BlocksBetweenReleases) {
      state.PauseTiming();
      resetQueues();  // frees the blocks left queued
      queued = 0;
      state.ResumeTiming();
    }
  }
  resetQueues();
  state.SetBytesProcessed(state.iterations() * state.range(0) * sizeof(jint));
}

// The same bytes copied into a fresh allocation, as the conversion fills a fresh block; the
// copies are kept and released like the queued blocks, so both see the same heap.
void BM_MallocMemcpy(benchmark::State& state) {
  std::vector<jint> samples = javaSamples(state.range(0));
  const size_t bytes = samples.size() * sizeof(jint);
  void* kept[BlocksBetweenReleases];
  int held = 0;
  for (auto _ : state) {
    void* copy = malloc(bytes);
    memcpy(copy, samples.data(), bytes);
    benchmark::DoNotOptimize(copy);
    benchmark::ClobberMemory();
    kept[held] = copy;
    if (++held == BlocksBetweenReleases) {
      state.PauseTiming();
      for (void* block : kept) free(block);
      held = 0;
      state.ResumeTiming();
    }
  }
  for (int i = 0; i < held; ++i) free(kept[i]);
  state.SetBytesProcessed(state.iterations() * bytes);
}

// The same bytes copied into a buffer already touched: the bare copy.
void BM_Memcpy(benchmark::State& state) {
  std::vector<jint> samples = javaSamples(state.range(0));
  std::vector<jint> copy(samples.size());
  const size_t bytes = samples.size() * sizeof(jint);
  for (auto _ : state) {
    memcpy(copy.data(), samples.data(), bytes);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

BENCHMARK(BM_QueueData)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);
BENCHMARK(BM_MallocMemcpy)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);
BENCHMARK(BM_Memcpy)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);

}  // namespace

// Freed blocks stay in the heap and are reused, as in a long stream; page faults on fresh
// memory, very costly in this virtual machine, would otherwise decide every figure.
int main(int argc, char** argv) {
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
