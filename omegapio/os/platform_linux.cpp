// The Linux library's interrupt event and calendar clock (threads, sleep and the queue lock
// are in platform_posix.cpp). Holds none of the host tests' hooks.
#include "platform_linux.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>

#include "platform_posix.h"

namespace {

// An auto-reset event as Windows has it: set or not, no count.
struct LinuxEvent {
  pthread_mutex_t mutex;
  pthread_cond_t signalled;
  bool set;
};

}  // namespace

PlatformEvent platformCreateEvent() {
  LinuxEvent* event = static_cast<LinuxEvent*>(calloc(1, sizeof(LinuxEvent)));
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
  return event;
}

// The driver no longer signals it by then: the interrupt is removed before the close.
void platformCloseEvent(PlatformEvent handle) {
  LinuxEvent* event = static_cast<LinuxEvent*>(handle);
  if (event == nullptr) return;
  pthread_cond_destroy(&event->signalled);
  pthread_mutex_destroy(&event->mutex);
  free(event);
}

void platformSignalEvent(PlatformEvent handle) {
  LinuxEvent* event = static_cast<LinuxEvent*>(handle);
  if (event == nullptr) return;
  pthread_mutex_lock(&event->mutex);
  event->set = true;
  pthread_cond_signal(&event->signalled);
  pthread_mutex_unlock(&event->mutex);
}

WaitResult platformWaitEvent(PlatformEvent handle, uint32_t timeoutMs) {
  LinuxEvent* event = static_cast<LinuxEvent*>(handle);
  if (event == nullptr) return WaitFailed;
  const timespec deadline = posixDeadlineAfter(timeoutMs);
  if (pthread_mutex_lock(&event->mutex) != 0) return WaitFailed;
  int error = 0;
  // 0 is a wake-up, perhaps spurious; any other error ends the wait.
  while (!event->set && error == 0) {
    error = pthread_cond_timedwait(&event->signalled, &event->mutex, &deadline);
  }
  WaitResult result = WaitSignalled;
  if (!event->set) result = error == ETIMEDOUT ? WaitTimedOut : WaitFailed;
  event->set = false;
  pthread_mutex_unlock(&event->mutex);
  return result;
}

int64_t platformCalendarSeconds() { return static_cast<int64_t>(time(nullptr)); }
