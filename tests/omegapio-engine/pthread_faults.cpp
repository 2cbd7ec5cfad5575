// The wrapped C library calls of pthread_faults.h.
#include "pthread_faults.h"

#include <pthread.h>

#include <cerrno>

std::atomic<int> mutexInitError{0};
std::atomic<int> conditionInitError{0};
std::atomic<int> timedWaitFailures{0};
std::atomic<uint64_t> failedTimedWaits{0};

// failedTimedWaits is left as it is, so a test that counts failures sets it to zero itself.
void clearPthreadFaults() {
  mutexInitError.store(0);
  conditionInitError.store(0);
  timedWaitFailures.store(0);
}

extern "C" {
// With --wrap the linker sends calls of a function to its __wrap_ name and resolves __real_ to the
// C library's own. C linkage keeps these names unmangled so that they match.
int __real_pthread_mutex_init(pthread_mutex_t*, const pthread_mutexattr_t*);
int __real_pthread_cond_init(pthread_cond_t*, const pthread_condattr_t*);
int __real_pthread_cond_timedwait(pthread_cond_t*, pthread_mutex_t*, const timespec*);

int __wrap_pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t* attributes) {
  const int error = mutexInitError.load();
  return error != 0 ? error : __real_pthread_mutex_init(mutex, attributes);
}

int __wrap_pthread_cond_init(pthread_cond_t* condition, const pthread_condattr_t* attributes) {
  const int error = conditionInitError.load();
  return error != 0 ? error : __real_pthread_cond_init(condition, attributes);
}

int __wrap_pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex,
                                  const timespec* deadline) {
  // fetch_sub gives the value before the subtraction: 1 fails this wait and leaves 0, while 0 goes
  // to -1, is put back to 0 and makes the real call.
  if (timedWaitFailures.fetch_sub(1) <= 0) {
    timedWaitFailures.store(0);
    return __real_pthread_cond_timedwait(condition, mutex, deadline);
  }
  failedTimedWaits.fetch_add(1);
  return EINVAL;
}
}  // extern "C"
