// What the simulated board needs from the operating system: a monotonic clock, the
// environment, a lock, the timer thread and the signal to the library's event.
// sim_platform_win32.cpp and sim_platform_linux.cpp implement it; everything else in sim/
// is shared by both platforms.
#pragma once

#include <cstdint>

#include "platform.h"

// ---- Windows ----
#if defined(_WIN32)
#include <windows.h>
typedef CRITICAL_SECTION SimLock;
typedef HANDLE SimThread;
constexpr unsigned SimPathMax = MAX_PATH;
// ---- Linux ----
#else
#include <limits.h>
#include <pthread.h>
typedef pthread_mutex_t SimLock;
typedef pthread_t SimThread;
constexpr unsigned SimPathMax = PATH_MAX;
#endif

// Monotonic clock: ticks and their rate (the performance counter on Windows, nanoseconds
// of CLOCK_MONOTONIC on Linux).
int64_t simNowTicks();
double simTicksPerSecond();

// The variable's value as the process holds it now; false when unset, empty or too long.
bool simEnvText(const char* name, char* out, unsigned size);

void simLockInit(SimLock* lock);
void simLock(SimLock* lock);
void simUnlock(SimLock* lock);
bool simTryLock(SimLock* lock);

// Starts body() on a new thread for the timer, as promptly scheduled as the platform
// allows; false when no thread could be created.
bool simTimerThreadStart(SimThread* thread, void (*body)());
void simTimerThreadJoin(SimThread thread);

// Timer thread: waits towards `dueTicks`. Returns true once it is due; false after a short
// wait (at most a few milliseconds) so that the caller can look at its stop flag.
bool simTimerWaitUntil(int64_t dueTicks);

// Timer thread: one interrupt, as the driver signals the library's auto-reset event.
void simSignalEvent(PlatformEvent event);
