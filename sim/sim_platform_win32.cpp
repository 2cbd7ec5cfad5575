// Windows services of the simulated board (PIODA.dll).
#include "sim_platform.h"

#include "sim_state.h"

#include <mmsystem.h>

namespace {

// Where sleeps are coarse (Windows' own timer period, 0.5 to 1 ms at best), how close to the
// due time the timer thread stops sleeping and starts yielding: Sleep(1) can take up to about
// 2 ms even with a 1 ms timer period. At 4000 interrupts a second that is always.
constexpr double YieldWindowSeconds = 0.0025;
// Where sleeps are fine (wine: microseconds), the thread sleeps to the due time and spins at
// most this last bit; a sleep is never longer than the longest wait, so a stop is seen.
constexpr double SpinWindowSeconds = 0.00002;
constexpr double LongestWaitSeconds = 0.005;
// A sleep of 100 us that ends within this tells fine sleeps.
constexpr double FineSleepSeconds = 0.0005;

typedef LONG(WINAPI* DelayExecution)(BOOLEAN alertable, const LARGE_INTEGER* interval);
DelayExecution delayExecution;  // ntdll's, in 100 ns units; set while sleeps are fine

// Caller's thread, before the timer thread starts: whether ntdll's delay sleeps for about
// what it is asked, judged on the longest of a few short sleeps.
DelayExecution fineDelay() {
  const auto delay = reinterpret_cast<DelayExecution>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtDelayExecution")));
  if (delay == nullptr) return nullptr;
  LARGE_INTEGER interval;
  interval.QuadPart = -1000;  // 100 us, relative
  double longest = 0;
  for (int i = 0; i < 5; ++i) {
    const int64_t start = simNowTicks();
    delay(FALSE, &interval);
    const double took = (simNowTicks() - start) / sim.ticksPerSecond;
    if (took > longest) longest = took;
  }
  return longest < FineSleepSeconds ? delay : nullptr;
}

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
  delayExecution = fineDelay();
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

// Sleeps to the due time where sleeps are fine, spinning at most the last few microseconds;
// where they are coarse, sleeps while more than the yield window is left, then yields.
bool simTimerWaitUntil(int64_t dueTicks) {
  const double early = static_cast<double>(dueTicks - simNowTicks());
  if (early <= 0) return true;
  if (delayExecution != nullptr) {
    const double spinTicks = sim.ticksPerSecond * SpinWindowSeconds;
    if (early <= spinTicks) return false;
    const double longestTicks = sim.ticksPerSecond * LongestWaitSeconds;
    const double sleepTicks = early - spinTicks < longestTicks ? early - spinTicks : longestTicks;
    LARGE_INTEGER interval;
    interval.QuadPart = -static_cast<LONGLONG>(sleepTicks * 1e7 / sim.ticksPerSecond);
    delayExecution(FALSE, &interval);
    return simNowTicks() >= dueTicks;
  }
  if (early > sim.ticksPerSecond * YieldWindowSeconds) {
    Sleep(1);
    return false;
  }
  SwitchToThread();
  return false;
}

void simSignalEvent(PlatformEvent event) { SetEvent(static_cast<HANDLE>(event)); }
