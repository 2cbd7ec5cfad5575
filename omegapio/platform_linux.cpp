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
  pthread_mutex_init(&event->mutex, nullptr);
  posixInitMonotonicCondition(&event->signalled);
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
  pthread_mutex_lock(&event->mutex);
  int error = 0;
  while (!event->set && error != ETIMEDOUT) {
    error = pthread_cond_timedwait(&event->signalled, &event->mutex, &deadline);
  }
  const bool signalled = event->set;
  event->set = false;
  pthread_mutex_unlock(&event->mutex);
  return signalled ? WaitSignalled : WaitTimedOut;
}

int64_t platformCalendarSeconds() { return static_cast<int64_t>(time(nullptr)); }
