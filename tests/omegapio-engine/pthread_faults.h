// Failures of the C library's mutex and condition calls on demand, for the tests of the two
// Linux events (the library's and the engine tests' double). A program that links
// pthread_faults.cpp wraps pthread_mutex_init, pthread_cond_init and pthread_cond_timedwait
// at link time (-Wl,--wrap).
#pragma once

#include <atomic>
#include <cstdint>

// Errors the wrapped set-up calls give while set (0: the real call).
extern std::atomic<int> mutexInitError;
extern std::atomic<int> conditionInitError;
// Timed waits still to fail at once with EINVAL; bounded, so that a wait that retried on
// failure would end in a real wait rather than hang the test.
extern std::atomic<int> timedWaitFailures;
// Timed waits failed so far.
extern std::atomic<uint64_t> failedTimedWaits;

// All calls real again.
void clearPthreadFaults();
