// What the two Linux event implementations share: platform_linux.cpp (the shipped library)
// and the engine tests' double (tests/omegapio-engine/platform_host.cpp, with the hooks that
// play interrupts); and the start and raise of a thread, which the simulated board's timer
// uses too.
#pragma once

#include <pthread.h>
#include <time.h>

#include <cstdint>

// The calling thread as far up as the process may take it, never a failure: SCHED_FIFO at
// `realTimePriority`, or at the highest priority below it that RLIMIT_RTPRIO allows; else
// the lowest nice value allowed (-20 with CAP_SYS_NICE, else 20 - RLIMIT_NICE) where that is
// below the thread's own; else as it was. For a thread that never spins.
void posixRaiseThisThread(int realTimePriority);

// Starts entry(argument) on a new thread named `name` (at most 15 characters) and returns once
// the thread has named itself and, where realTimePriority is above 0, raised itself with
// posixRaiseThisThread(realTimePriority): whoever looks at it then sees it as it runs. False
// when no thread could be created.
bool posixStartThread(pthread_t* thread, void (*entry)(void*), void* argument, const char* name,
                      int realTimePriority);

// CLOCK_MONOTONIC time `ms` from now, for timed waits on a condition variable that was
// created on that clock.
timespec posixDeadlineAfter(uint32_t ms);
// A condition variable on CLOCK_MONOTONIC, so that setting the calendar clock does not
// stretch or cut a timed wait. 0, or the error of the set-up (the condition is then unusable).
int posixInitMonotonicCondition(pthread_cond_t* condition);
