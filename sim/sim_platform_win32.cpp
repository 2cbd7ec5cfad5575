// Windows services of the simulated board (PIODA.dll).
#include "sim_platform.h"

#include "sim_state.h"

#include <mmsystem.h>

namespace {

// How close to the due time the timer thread stops sleeping and starts yielding: Sleep(1)
// can take up to about 2 ms even with a 1 ms timer period.
constexpr double SpinWindowSeconds = 0.0025;

DWORD WINAPI timerThreadTrampoline(void* body) {
  reinterpret_cast<void (*)()>(body)();
  return 0;
}

}  // namespace

int64_t simNowTicks() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

double simTicksPerSecond() {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(frequency.QuadPart);
}

// The process environment as Windows holds it, so that a program may change a setting
// between runs with SetEnvironmentVariable.
bool simEnvText(const char* name, char* out, unsigned size) {
  const DWORD length = GetEnvironmentVariableA(name, out, size);
  return length > 0 && length < size;
}

void simLockInit(SimLock* lock) { InitializeCriticalSection(lock); }
void simLock(SimLock* lock) { EnterCriticalSection(lock); }
void simUnlock(SimLock* lock) { LeaveCriticalSection(lock); }
bool simTryLock(SimLock* lock) { return TryEnterCriticalSection(lock) != 0; }

// A 1 ms system timer period while the timer runs, and the highest thread priority.
bool simTimerThreadStart(SimThread* thread, void (*body)()) {
  timeBeginPeriod(1);
  *thread = CreateThread(nullptr, 0, timerThreadTrampoline, reinterpret_cast<void*>(body), 0,
                         nullptr);
  if (*thread == nullptr) {
    timeEndPeriod(1);
    return false;
  }
  SetThreadPriority(*thread, THREAD_PRIORITY_TIME_CRITICAL);
  return true;
}

void simTimerThreadJoin(SimThread thread) {
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  timeEndPeriod(1);
}

// Sleeps while more than the spin window is left, then yields until due.
bool simTimerWaitUntil(int64_t dueTicks) {
  const double spinWindowTicks = sim.ticksPerSecond * SpinWindowSeconds;
  const double early = static_cast<double>(dueTicks - simNowTicks());
  if (early > spinWindowTicks) {
    Sleep(1);
    return false;
  }
  if (early > 0) {
    SwitchToThread();
    return false;
  }
  return true;
}

void simSignalEvent(PlatformEvent event) { SetEvent(static_cast<HANDLE>(event)); }
