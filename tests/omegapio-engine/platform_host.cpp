// The engine tests' event and calendar clock, with the hooks of platform_host.h (threads,
// sleep and the queue lock are the library's own, platform_posix.cpp). Its failures are
// those of the library's event (platform_linux.cpp): a set-up that fails gives no event, and
// a wait that fails ends at once.
#include "platform_host.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>

#include "platform_posix.h"

std::atomic<int64_t (*)()> hostCalendarClock{nullptr};
std::atomic<uint64_t> hostWaitsStarted{0};

namespace {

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

void destroyEvent(HostEvent* event) {
  pthread_cond_destroy(&event->signalled);
  pthread_cond_destroy(&event->changed);
  pthread_mutex_destroy(&event->mutex);
  free(event);
}

}  // namespace

PlatformEvent platformCreateEvent() {
  HostEvent* event = static_cast<HostEvent*>(calloc(1, sizeof(HostEvent)));
  if (event == nullptr) return nullptr;
  if (pthread_mutex_init(&event->mutex, nullptr) != 0) {
    free(event);
    return nullptr;
  }
  if (posixInitMonotonicCondition(&event->signalled) != 0) {
    pthread_mutex_destroy(&event->mutex);
    free(event);
    return nullptr;
  }
  if (posixInitMonotonicCondition(&event->changed) != 0) {
    pthread_cond_destroy(&event->signalled);
    pthread_mutex_destroy(&event->mutex);
    free(event);
    return nullptr;
  }
  return event;
}

void platformCloseEvent(PlatformEvent handle) {
  HostEvent* event = static_cast<HostEvent*>(handle);
  if (event == nullptr) return;
  pthread_mutex_lock(&event->mutex);
  event->closed = true;
  bool inUse = event->delivering > 0;
  pthread_cond_broadcast(&event->changed);
  pthread_mutex_unlock(&event->mutex);
  if (!inUse) destroyEvent(event);
}

WaitResult platformWaitEvent(PlatformEvent handle, uint32_t timeoutMs) {
  hostWaitsStarted.fetch_add(1);
  HostEvent* event = static_cast<HostEvent*>(handle);
  if (event == nullptr) return WaitFailed;
  timespec deadline = posixDeadlineAfter(timeoutMs);
  if (pthread_mutex_lock(&event->mutex) != 0) return WaitFailed;
  event->waiting += 1;
  // A deliverer only waits for the waiter to come back with nothing left to consume.
  if (event->pending == 0 && event->delivering > 0) pthread_cond_broadcast(&event->changed);
  int error = 0;
  // 0 is a wake-up, perhaps spurious; any other error ends the wait.
  while (event->pending == 0 && error == 0) {
    error = pthread_cond_timedwait(&event->signalled, &event->mutex, &deadline);
  }
  WaitResult result = error == ETIMEDOUT ? WaitTimedOut : WaitFailed;
  if (event->pending > 0) {
    event->pending -= 1;
    result = WaitSignalled;
  }
  event->waiting -= 1;
  pthread_mutex_unlock(&event->mutex);
  return result;
}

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
  while (!event->closed && (event->pending > 0 || event->waiting == 0) && progressing) {
    uint64_t pendingBefore = event->pending;
    int32_t waitingBefore = event->waiting;
    timespec deadline = posixDeadlineAfter(StalledDeliveryMs);
    int error = pthread_cond_timedwait(&event->changed, &event->mutex, &deadline);
    // A wait that fails at once would spin: the deliverer gives up, as on a stalled waiter.
    progressing = error == 0 || (error == ETIMEDOUT && (event->pending != pendingBefore ||
                                                        event->waiting != waitingBefore));
  }
  bool delivered = event->pending == 0 && progressing;
  event->delivering -= 1;
  bool freeIt = event->closed && event->delivering == 0;
  pthread_mutex_unlock(&event->mutex);
  if (freeIt) destroyEvent(event);
  return delivered;
}

int64_t platformCalendarSeconds() {
  int64_t (*clock)() = hostCalendarClock.load();
  return clock != nullptr ? clock() : static_cast<int64_t>(time(nullptr));
}
