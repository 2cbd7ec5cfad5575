// Linux implementation of the platform layer, for host tests and benchmarks.
#include "platform_host.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>

// Null means the system's time. A function set here replaces it, so a test can choose the seconds
// that the clock check sees.
std::atomic<int64_t (*)()> hostCalendarClock{nullptr};
// Counts every call of platformWaitEvent, also those refused for a null event.
std::atomic<uint64_t> hostWaitsStarted{0};

namespace {

// How long a delivery may go without any change in the event's counts before it is given up.
constexpr uint32_t StalledDeliveryMs = 10000;

// Auto-reset event. `pending` counts signals not yet consumed by a wait; a real auto-reset
// event holds at most one, which is what hostDeliverSignals's one-wait-per-signal pacing gives.
struct HostEvent {
  pthread_mutex_t mutex;
  pthread_cond_t signalled;  // waiters: a signal arrived
  pthread_cond_t changed;    // deliverers: a signal was consumed, a waiter came back, or closed
  uint64_t pending;
  int32_t waiting;     // threads inside platformWaitEvent
  int32_t delivering;  // threads inside hostDeliverSignals; the last one frees a closed event
  bool closed;
};

pthread_mutex_t queueLock = PTHREAD_MUTEX_INITIALIZER;

// An absolute time, so a wait resumed after an early wake-up keeps its original end. Both
// nanosecond parts are below one second, so one carry is enough: 600 ms past the second plus 950
// ms gives 1550 ms, stored as one more second and 550 ms.
timespec deadlineAfter(uint32_t ms) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += ms / 1000;
  t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

void destroyEvent(HostEvent* event) {
  pthread_cond_destroy(&event->signalled);
  pthread_cond_destroy(&event->changed);
  pthread_mutex_destroy(&event->mutex);
  free(event);
}

struct ThreadStart {
  uint32_t (*entry)(void*);
};

// Adapts the engine's entry signature to the one pthreads calls. The start record is copied and
// freed before entry runs, and entry's return value is dropped.
void* threadTrampoline(void* argument) {
  ThreadStart start = *static_cast<ThreadStart*>(argument);
  free(argument);
  start.entry(nullptr);
  return nullptr;
}

}  // namespace

PlatformEvent platformCreateEvent() {
  // Zeroed memory is the starting state: no signal pending, no thread inside, not closed.
  HostEvent* event = static_cast<HostEvent*>(calloc(1, sizeof(HostEvent)));
  if (event == nullptr) return nullptr;
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  // Condition variables time out on the real-time clock by default. The deadlines here come from
  // the monotonic clock, and both must match.
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_mutex_init(&event->mutex, nullptr);
  pthread_cond_init(&event->signalled, &attributes);
  pthread_cond_init(&event->changed, &attributes);
  pthread_condattr_destroy(&attributes);
  return event;
}

void platformCloseEvent(PlatformEvent handle) {
  HostEvent* event = static_cast<HostEvent*>(handle);
  if (event == nullptr) return;
  pthread_mutex_lock(&event->mutex);
  event->closed = true;
  // Decided under the mutex. While a delivery is under way, the event is left for the last
  // deliverer to free, and once the mutex is released this thread must not touch it again.
  bool inUse = event->delivering > 0;
  pthread_cond_broadcast(&event->changed);
  pthread_mutex_unlock(&event->mutex);
  if (!inUse) destroyEvent(event);
}

WaitResult platformWaitEvent(PlatformEvent handle, uint32_t timeoutMs) {
  hostWaitsStarted.fetch_add(1);
  HostEvent* event = static_cast<HostEvent*>(handle);
  if (event == nullptr) return WaitFailed;
  timespec deadline = deadlineAfter(timeoutMs);
  pthread_mutex_lock(&event->mutex);
  event->waiting += 1;
  // A deliverer only waits for the waiter to come back with nothing left to consume.
  if (event->pending == 0 && event->delivering > 0) pthread_cond_broadcast(&event->changed);
  int error = 0;
  while (event->pending == 0 && error != ETIMEDOUT) {
    error = pthread_cond_timedwait(&event->signalled, &event->mutex, &deadline);
  }
  WaitResult result = WaitTimedOut;
  // Tested apart from the time-out, so a signal that arrives just at the deadline is still
  // consumed.
  if (event->pending > 0) {
    event->pending -= 1;
    result = WaitSignalled;
  }
  event->waiting -= 1;
  pthread_mutex_unlock(&event->mutex);
  return result;
}

// Registers the caller as a deliverer, which keeps the event alive through a close. Each call
// therefore needs one hostAwaitSignals afterwards to take the registration back.
void hostBeginSignals(PlatformEvent handle, uint32_t signals) {
  HostEvent* event = static_cast<HostEvent*>(handle);
  pthread_mutex_lock(&event->mutex);
  event->delivering += 1;
  event->pending += signals;
  pthread_cond_broadcast(&event->signalled);
  pthread_mutex_unlock(&event->mutex);
}

bool hostAwaitSignals(PlatformEvent handle) {
  HostEvent* event = static_cast<HostEvent*>(handle);
  pthread_mutex_lock(&event->mutex);
  bool progressing = true;
  // Taking a signal and leaving the wait happen under one hold of the mutex. With a single waiting
  // thread, no signal pending and a waiter inside thus mean that it has finished its work for the
  // last signal and come back for more.
  while (!event->closed && (event->pending > 0 || event->waiting == 0) && progressing) {
    uint64_t pendingBefore = event->pending;
    int32_t waitingBefore = event->waiting;
    timespec deadline = deadlineAfter(StalledDeliveryMs);
    int error = pthread_cond_timedwait(&event->changed, &event->mutex, &deadline);
    // A time-out alone does not end the delivery. It goes on as long as either count moved during
    // the last StalledDeliveryMs.
    progressing = error != ETIMEDOUT || event->pending != pendingBefore ||
                  event->waiting != waitingBefore;
  }
  bool delivered = event->pending == 0 && progressing;
  event->delivering -= 1;
  // The event was closed while deliveries were running, and this is the last of them, so freeing
  // it falls to this thread.
  bool freeIt = event->closed && event->delivering == 0;
  pthread_mutex_unlock(&event->mutex);
  if (freeIt) destroyEvent(event);
  return delivered;
}

PlatformThread platformStartThread(uint32_t (*entry)(void*)) {
  // On the heap, because this function may return before the new thread has read the record.
  ThreadStart* start = static_cast<ThreadStart*>(malloc(sizeof(ThreadStart)));
  if (start == nullptr) return nullptr;
  start->entry = entry;
  pthread_t thread;
  if (pthread_create(&thread, nullptr, threadTrampoline, start) != 0) {
    // The trampoline never ran, so the record is still owned here.
    free(start);
    return nullptr;
  }
  return reinterpret_cast<PlatformThread>(thread);
}

void platformJoinThread(PlatformThread thread) {
  if (thread != nullptr) pthread_join(reinterpret_cast<pthread_t>(thread), nullptr);
}

void platformSleep(uint32_t ms) {
  timespec duration{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep writes the time left back into duration, so a sleep broken by a signal handler
  // continues with the remainder instead of starting over.
  while (nanosleep(&duration, &duration) != 0 && errno == EINTR) {
  }
}

uint32_t platformMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Summed in 64 bits, then cut to 32. Unsigned differences stay right across the wrap: from
  // 0xFFFFFFFB to 5 is 10 ms.
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                               static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

int64_t platformCalendarSeconds() {
  // Loaded once, so that the pointer tested for null is the one called even if another thread
  // changes it in between.
  int64_t (*clock)() = hostCalendarClock.load();
  return clock != nullptr ? clock() : static_cast<int64_t>(time(nullptr));
}

void platformLockQueues() { pthread_mutex_lock(&queueLock); }

void platformUnlockQueues() { pthread_mutex_unlock(&queueLock); }
