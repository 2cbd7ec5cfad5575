// Linux services of the soak: the library's and the simulator's sources are built into the
// program (with the sanitizers of its build), so the natives are called directly and the
// simulator's counters read from its state; every malloc, calloc, realloc and free of those
// sources comes through the --wrap hooks below.
#include "soak_host.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include <cstdlib>

#include "minimal_jni.h"
#include "sim_state.h"
#include "soak_heap.h"

extern "C" {
jint JNICALL Java_qor_omegapio_OmegaPIO_native_1init(JNIEnv*, jclass, jint, jdouble, jdouble, jdouble,
                                                     jdouble, jdouble, jdouble, jdouble, jdouble);
void JNICALL Java_qor_omegapio_OmegaPIO_native_1queueData(JNIEnv*, jclass, jint, jintArray);
jint JNICALL Java_qor_omegapio_OmegaPIO_native_1queueLevel(JNIEnv*, jclass);
jint JNICALL Java_qor_omegapio_OmegaPIO_native_1cleanup(JNIEnv*, jclass);

void* __real_malloc(size_t bytes);
void* __real_calloc(size_t count, size_t bytes);
void* __real_realloc(void* block, size_t bytes);
void __real_free(void* block);

void* __wrap_malloc(size_t bytes) {
  void* block = __real_malloc(bytes);
  heapOnAllocate(block, bytes);
  return block;
}

void* __wrap_calloc(size_t count, size_t bytes) {
  void* block = __real_calloc(count, bytes);
  heapOnAllocate(block, count * bytes);
  return block;
}

void* __wrap_realloc(void* old, size_t bytes) {
  void* block = __real_realloc(old, bytes);
  if (block != nullptr || bytes == 0) heapOnFree(old);
  heapOnAllocate(block, bytes);
  return block;
}

// Before the real free: a record is read as the library left it.
void __wrap_free(void* block) {
  heapOnFree(block);
  __real_free(block);
}
}  // extern "C"

namespace {

pthread_mutex_t heapLock = PTHREAD_MUTEX_INITIALIZER;

int32_t entriesIn(const char* directory) {
  DIR* dir = opendir(directory);
  if (dir == nullptr) return -1;
  int32_t count = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

void* doNothing(void*) { return nullptr; }

}  // namespace

// A sanitizer's runtime may start a helper thread of its own with the process's first new
// thread: one is started and joined here, before any thread is counted.
bool soakLoad(const char*) {
  pthread_t thread;
  if (pthread_create(&thread, nullptr, doNothing, nullptr) != 0) return false;
  pthread_join(thread, nullptr);
  return true;
}

jint soakInit(jint channelCount, const double f[8]) {
  return Java_qor_omegapio_OmegaPIO_native_1init(minimalJniEnv(), nullptr, channelCount, f[0], f[1],
                                                 f[2], f[3], f[4], f[5], f[6], f[7]);
}

void soakQueue(jint channel, jint* samples, jsize count) {
  JavaIntArray array = javaIntArray(samples, count);
  Java_qor_omegapio_OmegaPIO_native_1queueData(minimalJniEnv(), nullptr, channel, asJavaArray(&array));
}

jint soakQueueLevel() { return Java_qor_omegapio_OmegaPIO_native_1queueLevel(minimalJniEnv(), nullptr); }

jint soakCleanup() { return Java_qor_omegapio_OmegaPIO_native_1cleanup(minimalJniEnv(), nullptr); }

uint32_t soakSimWrites(uint16_t channel) { return sim.writes[channel].load(); }

uint32_t soakSimSignals() { return sim.signalsSent.load(); }

uint32_t soakSimDue() { return sim.signalsSent.load() + simTimerLag(); }

void soakSimFault(uint32_t rateMultiple, uint32_t durationMs) { simTimerFault(rateMultiple, durationMs); }

void soakSetEnv(const char* name, const char* value) {
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

void soakSleepMs(uint32_t ms) {
  timespec duration{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&duration, nullptr);
}

double soakSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

int32_t soakThreadCount() { return entriesIn("/proc/self/task"); }

int32_t soakHandleCount() { return entriesIn("/proc/self/fd"); }

// The library's event is a heap block here, and its threads are the process's.
int32_t soakLibraryHandles() { return -1; }

int32_t soakHelperCount() { return -1; }

bool soakHeapTracked() { return true; }

std::string soakUnload() { return {}; }

int64_t soakPeakMemoryKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void soakLock() { pthread_mutex_lock(&heapLock); }

void soakUnlock() { pthread_mutex_unlock(&heapLock); }
