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

// Starts entry(nullptr) on a new thread at default priority; null on failure.
PlatformThread platformStartThread(uint32_t (*entry)(void*));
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
