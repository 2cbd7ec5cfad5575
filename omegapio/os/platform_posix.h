// What the two Linux event implementations share: platform_linux.cpp (the shipped library)
// and the engine tests' double (tests/omegapio-engine/platform_host.cpp, with the hooks that
// play interrupts).
#pragma once

#include <pthread.h>
#include <time.h>

#include <cstdint>

// CLOCK_MONOTONIC time `ms` from now, for timed waits on a condition variable that was
// created on that clock.
timespec posixDeadlineAfter(uint32_t ms);
// A condition variable on CLOCK_MONOTONIC, so that setting the calendar clock does not
// stretch or cut a timed wait. 0, or the error of the set-up (the condition is then unusable).
int posixInitMonotonicCondition(pthread_cond_t* condition);
