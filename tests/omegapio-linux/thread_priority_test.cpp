// How platformStartThread raises the output thread on Linux, step by step of its fallbacks:
// the real-time policy, the highest that RLIMIT_RTPRIO allows, the lowest nice value, and
// as it was. The kernel's refusals for a process without CAP_SYS_NICE are played by wrapping
// pthread_setschedparam, setpriority and getrlimit (-Wl,--wrap) with the kernel's rule for
// the limits of each case; what is allowed goes to the real calls, and the thread's own
// scheduling is read back from the kernel. Prints "N passed, N failed".
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform.h"

extern "C" {
int __real_pthread_setschedparam(pthread_t thread, int policy, const sched_param* param);
int __real_setpriority(int which, id_t who, int prio);
int __real_getrlimit(int resource, rlimit* limit);
}

namespace {

// The limits of a process without CAP_SYS_NICE; negative: the real calls alone (root here).
struct Limits {
  long rtprio;
  long nice;
};
Limits played{-1, -1};

// What the new thread found itself at.
int seenPolicy, seenPriority, seenNice;

uint32_t recordScheduling(void*) {
  sched_param param;
  pthread_getschedparam(pthread_self(), &seenPolicy, &param);
  seenPriority = param.sched_priority;
  seenNice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
  return 0;
}

struct Case {
  const char* name;
  PlatformThreadPriority priority;
  Limits limits;
  int callerNice;  // the starting thread's, which the new thread begins with
  int policy, realTimePriority, nice;  // expected
};

}  // namespace

extern "C" {

int __wrap_pthread_setschedparam(pthread_t thread, int policy, const sched_param* param) {
  if (played.rtprio >= 0 && policy == SCHED_FIFO && param->sched_priority > played.rtprio) {
    return EPERM;
  }
  return __real_pthread_setschedparam(thread, policy, param);
}

int __wrap_setpriority(int which, id_t who, int prio) {
  if (played.nice >= 0 && prio < 20 - played.nice) {
    errno = EACCES;
    return -1;
  }
  return __real_setpriority(which, who, prio);
}

int __wrap_getrlimit(int resource, rlimit* limit) {
  const long value = resource == RLIMIT_RTPRIO ? played.rtprio : resource == RLIMIT_NICE ? played.nice : -1;
  if (value < 0) return __real_getrlimit(resource, limit);
  limit->rlim_cur = limit->rlim_max = static_cast<rlim_t>(value);
  return 0;
}

}  // extern "C"

// The real calls of the cases must be allowed: CAP_SYS_NICE, as root has it.
static bool mayRaise() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return false;
  char line[256];
  unsigned long long effective = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "CapEff:", 7) == 0) effective = std::strtoull(line + 7, nullptr, 16);
  }
  std::fclose(status);
  return (effective >> 23 & 1) != 0;  // CAP_SYS_NICE
}

int main() {
  if (!mayRaise()) {
    std::printf("SKIPPED: no CAP_SYS_NICE here, the real calls of the cases would be refused\n");
    return 0;
  }
  const Case cases[] = {
      {"default priority: not raised", ThreadDefault, {-1, -1}, 0, SCHED_OTHER, 0, 0},
      {"default priority, caller at nice 15", ThreadDefault, {-1, -1}, 15, SCHED_OTHER, 0, 15},
      {"time-critical, allowed (root)", ThreadTimeCritical, {-1, -1}, 0, SCHED_FIFO, 50, 0},
      {"time-critical, RLIMIT_RTPRIO 10", ThreadTimeCritical, {10, 0}, 0, SCHED_FIFO, 10, 0},
      {"time-critical, RLIMIT_RTPRIO 1", ThreadTimeCritical, {1, 0}, 0, SCHED_FIFO, 1, 0},
      {"time-critical, RLIMIT_RTPRIO 99", ThreadTimeCritical, {99, 0}, 0, SCHED_FIFO, 50, 0},
      {"time-critical, no real-time, RLIMIT_NICE 40", ThreadTimeCritical, {0, 40}, 0, SCHED_OTHER, 0, -20},
      {"time-critical, no real-time, RLIMIT_NICE 25", ThreadTimeCritical, {0, 25}, 0, SCHED_OTHER, 0, -5},
      // A floor above the thread's own value would lower it: left as it was.
      {"time-critical, no real-time, RLIMIT_NICE 10", ThreadTimeCritical, {0, 10}, 0, SCHED_OTHER, 0, 0},
      {"time-critical, no real-time, RLIMIT_NICE 10, caller at nice 15", ThreadTimeCritical, {0, 10}, 15,
       SCHED_OTHER, 0, 10},
      {"time-critical, nothing allowed", ThreadTimeCritical, {0, 0}, 0, SCHED_OTHER, 0, 0},
      {"time-critical, nothing allowed, caller at nice 15", ThreadTimeCritical, {0, 0}, 15, SCHED_OTHER, 0, 15},
  };
  // Each case sets the caller's nice value itself (CAP_SYS_NICE): the suite may run at any.
  const id_t caller = static_cast<id_t>(syscall(SYS_gettid));
  int passed = 0, failed = 0;
  for (const Case& c : cases) {
    if (__real_setpriority(PRIO_PROCESS, caller, c.callerNice) != 0) {
      std::printf("FAIL %s: the caller's nice value %d could not be set\n", c.name, c.callerNice);
      ++failed;
      continue;
    }
    played = c.limits;
    seenPolicy = seenPriority = seenNice = -100;
    PlatformThread thread = platformStartThread(recordScheduling, c.priority, "qor-test");
    if (thread != nullptr) platformJoinThread(thread);
    played = Limits{-1, -1};
    if (thread != nullptr && seenPolicy == c.policy && seenPriority == c.realTimePriority &&
        seenNice == c.nice) {
      ++passed;
    } else {
      ++failed;
      std::printf("FAIL %s: %s, policy %d priority %d nice %d; expected policy %d priority %d nice %d\n",
                  c.name, thread != nullptr ? "started" : "not started", seenPolicy, seenPriority,
                  seenNice, c.policy, c.realTimePriority, c.nice);
    }
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
