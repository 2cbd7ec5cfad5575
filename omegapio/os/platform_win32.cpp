// Windows services of the engine, for the DLL. Only KERNEL32 and the C runtime: no
// threading library of the compiler's.
#include "platform.h"

#include <windows.h>

#include <time.h>

PlatformEvent platformCreateEvent() {
  return CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

void platformCloseEvent(PlatformEvent event) {
  CloseHandle(event);
}

WaitResult platformWaitEvent(PlatformEvent event, uint32_t timeoutMs) {
  switch (WaitForSingleObject(event, timeoutMs)) {
    case WAIT_OBJECT_0: return WaitSignalled;
    case WAIT_TIMEOUT: return WaitTimedOut;
    default: return WaitFailed;
  }
}

// CreateThread wants a stdcall entry; the engine's entry travels as the parameter.
static DWORD WINAPI threadTrampoline(LPVOID parameter) {
  auto entry = reinterpret_cast<uint32_t (*)(void*)>(parameter);
  return entry(nullptr);
}

// Raising within the process's class needs no privilege; a refusal would leave the thread as
// it is, which still plays. The name is Linux's only: SetThreadDescription is not in every
// Windows this DLL runs on.
PlatformThread platformStartThread(uint32_t (*entry)(void*), PlatformThreadPriority priority,
                                   const char*) {
  HANDLE thread =
      CreateThread(nullptr, 0, threadTrampoline, reinterpret_cast<LPVOID>(entry), 0, nullptr);
  if (thread != nullptr && priority == ThreadTimeCritical) {
    SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
  }
  return thread;
}

void platformJoinThread(PlatformThread thread) {
  if (thread == nullptr) return;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

void platformSleep(uint32_t ms) {
  Sleep(ms);
}

uint32_t platformMilliseconds() {
  return GetTickCount();
}

int64_t platformMicroseconds() {
  // Asked every time: a cheap call, and no cached value shared between threads.
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  // In two parts, so that the product cannot overflow after months of uptime.
  const int64_t whole = now.QuadPart / frequency.QuadPart;
  const int64_t part = now.QuadPart % frequency.QuadPart;
  return whole * 1000000 + part * 1000000 / frequency.QuadPart;
}

// The 64-bit reading: msvcrt's plain time() is 32-bit here and ends in 2038.
int64_t platformCalendarSeconds() {
  return static_cast<int64_t>(_time64(nullptr));
}

// Needs no initialisation, so the DLL needs no start-up code of its own.
static SRWLOCK queueLock = SRWLOCK_INIT;

void platformLockQueues() {
  AcquireSRWLockExclusive(&queueLock);
}

void platformUnlockQueues() {
  ReleaseSRWLockExclusive(&queueLock);
}
