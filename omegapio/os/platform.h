// The few operating-system services the engine uses. platform_win32.cpp implements them
// for the DLL; on Linux platform_posix.cpp with platform_linux.cpp for the shipped library,
// or with the engine tests' double (tests/omegapio-engine/platform_host.cpp).
#pragma once

#include <cstdint>

typedef void* PlatformEvent;   // Windows: the event HANDLE the driver signals
typedef void* PlatformThread;  // Windows: the thread HANDLE; Linux: the pthread_t

enum WaitResult { WaitSignalled, WaitTimedOut, WaitFailed };

// Auto-reset, created non-signalled, unnamed; null on failure.
PlatformEvent platformCreateEvent();
void platformCloseEvent(PlatformEvent event);
// One satisfied wait consumes one signal.
WaitResult platformWaitEvent(PlatformEvent event, uint32_t timeoutMs);

// How a new thread is scheduled. ThreadTimeCritical is for the one thread whose lateness the
// user hears (the output thread): Windows' THREAD_PRIORITY_TIME_CRITICAL within the process's
// class; on Linux SCHED_FIFO at a middle priority where the process may use it, else the
// lowest nice value it may take, else the default. Such a thread must never spin.
enum PlatformThreadPriority { ThreadDefault, ThreadTimeCritical };

// Starts entry(nullptr) on a new thread, raised as far as `priority` asks and the system
// allows by the time it returns; a refused raise leaves the thread at the default. `name`
// (at most 15 characters) names it on Linux, where top -H and /proc show it. Null only when
// no thread could be created.
PlatformThread platformStartThread(uint32_t (*entry)(void*), PlatformThreadPriority priority,
                                   const char* name);
// Waits for the thread to end, then releases its handle.
void platformJoinThread(PlatformThread thread);

void platformSleep(uint32_t ms);
// Monotonic milliseconds, wrapping at 2^32; for bounding short busy waits (board start).
uint32_t platformMilliseconds();
// Monotonic microseconds from an arbitrary origin; for the recording's time column.
int64_t platformMicroseconds();
// Calendar time in whole seconds since 1970.
int64_t platformCalendarSeconds();

// The one lock over the channel queues and holdOutput (also excludes updateCatchUp from the
// clock check's test-and-write). Never held across a driver call.
void platformLockQueues();
void platformUnlockQueues();
