// The Linux platform layer's threads, clocks and the queue lock, for the shipped library and
// the host tests alike. The event and the calendar clock are in platform_linux.cpp or the
// engine tests' double (tests/omegapio-engine/platform_host.cpp).
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform.h"
#include "platform_posix.h"

namespace {

pthread_mutex_t queueLock = PTHREAD_MUTEX_INITIALIZER;

// On the starting thread's stack: it waits until the new thread has named and raised itself.
struct ThreadStart {
  void (*entry)(void*);
  void* argument;
  const char* name;
  int realTimePriority;
  sem_t raised;
};

void* threadTrampoline(void* argument) {
  ThreadStart* start = static_cast<ThreadStart*>(argument);
  void (*entry)(void*) = start->entry;
  void* entryArgument = start->argument;
  // prctl rather than pthread_setname_np: the same, and in every C library the build loads on.
  prctl(PR_SET_NAME, start->name, 0UL, 0UL, 0UL);
  if (start->realTimePriority > 0) posixRaiseThisThread(start->realTimePriority);
  sem_post(&start->raised);  // `start` is gone from here on
  entry(entryArgument);
  return nullptr;
}

// The engine's entries take no argument: the entry itself travels as the thread's.
void runEngineEntry(void* entry) { reinterpret_cast<uint32_t (*)(void*)>(entry)(nullptr); }

}  // namespace

// The nice value is the thread's own on Linux, so the thread names itself by its id.
void posixRaiseThisThread(int realTimePriority) {
  const int lowest = sched_get_priority_min(SCHED_FIFO);
  sched_param param{};
  param.sched_priority = realTimePriority;
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) return;
  rlimit limit;
  if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur >= static_cast<rlim_t>(lowest) &&
      limit.rlim_cur < static_cast<rlim_t>(realTimePriority)) {
    param.sched_priority = static_cast<int>(limit.rlim_cur);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) return;
  }
  const id_t self = static_cast<id_t>(syscall(SYS_gettid));
  if (setpriority(PRIO_PROCESS, self, -20) == 0) return;
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, self);
  if (errno != 0 || getrlimit(RLIMIT_NICE, &limit) != 0) return;
  // RLIMIT_NICE r allows nice values down to 20 - r.
  const int floor = 20 - static_cast<int>(limit.rlim_cur < 40 ? limit.rlim_cur : 40);
  if (floor < current) setpriority(PRIO_PROCESS, self, floor);
}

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

bool posixStartThread(pthread_t* thread, void (*entry)(void*), void* argument, const char* name,
                      int realTimePriority) {
  ThreadStart start;
  start.entry = entry;
  start.argument = argument;
  start.name = name;
  start.realTimePriority = realTimePriority;
  if (sem_init(&start.raised, 0, 0) != 0) return false;
  const bool created = pthread_create(thread, nullptr, threadTrampoline, &start) == 0;
  if (created) {
    while (sem_wait(&start.raised) != 0 && errno == EINTR) {
    }
  }
  sem_destroy(&start.raised);
  return created;
}

PlatformThread platformStartThread(uint32_t (*entry)(void*), PlatformThreadPriority priority,
                                   const char* name) {
  // A middle priority leaves room above it for what must preempt it: the simulated board's
  // timer, the system's own.
  const int realTimePriority =
      priority == ThreadTimeCritical
          ? (sched_get_priority_min(SCHED_FIFO) + sched_get_priority_max(SCHED_FIFO)) / 2
          : 0;
  pthread_t thread;
  if (!posixStartThread(&thread, runEngineEntry, reinterpret_cast<void*>(entry), name, realTimePriority)) {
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
