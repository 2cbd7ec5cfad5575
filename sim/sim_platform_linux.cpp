// Linux services of the simulated board, linked into libqoromegapiox86win.so.
#include "sim_platform.h"

#include <sched.h>
#include <sys/prctl.h>
#include <time.h>

#include <cstdlib>
#include <cstring>

#include "platform_linux.h"
#include "platform_posix.h"
#include "sim_state.h"

namespace {

constexpr int64_t NanosPerSecond = 1000000000;
// Longest single sleep of the timer thread, so that it sees a stop request promptly.
constexpr int64_t LongestWaitNanos = 5000000;

void timerThreadEntry(void* body) {
  // The default slack of 50 us would make every wake-up late by as much (a real-time thread
  // has none).
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  reinterpret_cast<void (*)()>(body)();
}

}  // namespace

int64_t simNowTicks() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * NanosPerSecond + now.tv_nsec;
}

double simTicksPerSecond() { return static_cast<double>(NanosPerSecond); }

bool simEnvText(const char* name, char* out, unsigned size) {
  const char* value = getenv(name);
  if (value == nullptr) return false;
  const size_t length = strlen(value);
  if (length == 0 || length >= size) return false;
  memcpy(out, value, length + 1);
  return true;
}

void simLockInit(SimLock* lock) { pthread_mutex_init(lock, nullptr); }
void simLock(SimLock* lock) { pthread_mutex_lock(lock); }
void simUnlock(SimLock* lock) { pthread_mutex_unlock(lock); }
bool simTryLock(SimLock* lock) { return pthread_mutex_trylock(lock) == 0; }

// The board: above the output thread, as high as the process may go. It only sleeps.
bool simTimerThreadStart(SimThread* thread, void (*body)()) {
  return posixStartThread(thread, timerThreadEntry, reinterpret_cast<void*>(body), "qor-sim-timer",
                          sched_get_priority_max(SCHED_FIFO));
}

void simTimerThreadJoin(SimThread thread) { pthread_join(thread, nullptr); }

// Sleeps on the absolute due time: no busy waiting.
bool simTimerWaitUntil(int64_t dueTicks) {
  const int64_t now = simNowTicks();
  if (now >= dueTicks) return true;
  const int64_t wake = dueTicks - now > LongestWaitNanos ? now + LongestWaitNanos : dueTicks;
  const timespec until{static_cast<time_t>(wake / NanosPerSecond),
                       static_cast<long>(wake % NanosPerSecond)};
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
  return simNowTicks() >= dueTicks;
}

void simSignalEvent(PlatformEvent event) { platformSignalEvent(event); }

// Load and unload of the library that the simulator is linked into.
__attribute__((constructor)) static void simLibraryLoaded() { simLoad(); }
__attribute__((destructor)) static void simLibraryUnloaded() { simUnload(); }
