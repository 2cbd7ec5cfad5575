// The Linux platform layer's threads, clocks and the queue lock, for the shipped library and
// the host tests alike. The event and the calendar clock are in platform_linux.cpp or the
// engine tests' double (tests/omegapio-engine/platform_host.cpp).
#include <pthread.h>

#include <cerrno>
#include <cstdlib>

#include "platform.h"
#include "platform_posix.h"

namespace {

pthread_mutex_t queueLock = PTHREAD_MUTEX_INITIALIZER;

struct ThreadStart {
  uint32_t (*entry)(void*);
};

void* threadTrampoline(void* argument) {
  ThreadStart start = *static_cast<ThreadStart*>(argument);
  free(argument);
  start.entry(nullptr);
  return nullptr;
}

}  // namespace

timespec posixDeadlineAfter(uint32_t ms) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += ms / 1000;
  t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

int posixInitMonotonicCondition(pthread_cond_t* condition) {
  pthread_condattr_t attributes;
  int error = pthread_condattr_init(&attributes);
  if (error != 0) return error;
  error = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  if (error == 0) error = pthread_cond_init(condition, &attributes);
  pthread_condattr_destroy(&attributes);
  return error;
}

PlatformThread platformStartThread(uint32_t (*entry)(void*)) {
  ThreadStart* start = static_cast<ThreadStart*>(malloc(sizeof(ThreadStart)));
  if (start == nullptr) return nullptr;
  start->entry = entry;
  pthread_t thread;
  if (pthread_create(&thread, nullptr, threadTrampoline, start) != 0) {
    free(start);
    return nullptr;
  }
  return reinterpret_cast<PlatformThread>(thread);
}

void platformJoinThread(PlatformThread thread) {
  if (thread != nullptr) pthread_join(reinterpret_cast<pthread_t>(thread), nullptr);
}

void platformSleep(uint32_t ms) {
  timespec duration{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&duration, &duration) != 0 && errno == EINTR) {
  }
}

uint32_t platformMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                               static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

int64_t platformMicroseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void platformLockQueues() { pthread_mutex_lock(&queueLock); }

void platformUnlockQueues() { pthread_mutex_unlock(&queueLock); }
