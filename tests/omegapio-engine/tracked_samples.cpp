// Sample arrays whose release the tests can see: see tracked_samples.h.
#include "tracked_samples.h"

#include <cstdlib>
#include <mutex>
#include <unordered_map>

// With the wrapping link option this name reaches the C library's own free, while ordinary calls
// to free land in __wrap_free below.
extern "C" void __real_free(void* pointer);

namespace {

struct Tracked {
  int32_t count;
  int64_t tag;
};

struct Registry {
  std::mutex mutex;
  std::unordered_map<void*, Tracked> live;
  void (*observer)(int64_t, int32_t) = nullptr;
};

Registry& registry() {
  static Registry* instance = new Registry;  // frees may come after static destructors
  return *instance;
}

float* track(float* samples, int32_t count, int64_t tag) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.live[samples] = Tracked{count, tag};
  return samples;
}

}  // namespace

float* newSamples(std::initializer_list<float> values) {
  // The extra element keeps the request above zero bytes. malloc(0) may return null, and a null
  // key would never leave the map, because __wrap_free skips null pointers.
  float* samples = static_cast<float*>(malloc(sizeof(float) * (values.size() + 1)));
  size_t i = 0;
  for (float value : values) samples[i++] = value;
  return track(samples, static_cast<int32_t>(values.size()), 0);
}

float* newSamples(int32_t count, float value, int64_t tag) {
  float* samples = static_cast<float*>(malloc(sizeof(float) * (static_cast<size_t>(count) + 1)));
  for (int32_t i = 0; i < count; ++i) samples[i] = value;
  return track(samples, count, tag);
}

size_t liveSampleArrays() {
  std::lock_guard<std::mutex> lock(registry().mutex);
  return registry().live.size();
}

void forgetSampleArrays() {
  std::lock_guard<std::mutex> lock(registry().mutex);
  registry().live.clear();
}

void observeSampleFrees(void (*observer)(int64_t, int32_t)) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  registry().observer = observer;
}

// The entry is erased before the memory is released. Once it is released, another thread may be
// given the same address and track it, and a later erase would drop that new entry.
extern "C" void __wrap_free(void* pointer) {
  if (pointer != nullptr) {
    Registry& r = registry();
    bool tracked = false;
    Tracked block{};
    void (*observer)(int64_t, int32_t) = nullptr;
    {
      std::lock_guard<std::mutex> lock(r.mutex);
      auto found = r.live.find(pointer);
      if (found != r.live.end()) {
        tracked = true;
        block = found->second;
        observer = r.observer;
        r.live.erase(found);
      }
    }
    // Runs after the lock is released: the mutex is not recursive, so an observer that called free
    // or liveSampleArrays would otherwise deadlock.
    if (tracked && observer != nullptr) observer(block.tag, block.count);
  }
  __real_free(pointer);
}
