// The queue lock's release as the tests see it: see queue_lock_hook.h.
#include "queue_lock_hook.h"

#include <pthread.h>

#include <atomic>

#include "channel_queues.h"

extern "C" int __real_pthread_mutex_unlock(pthread_mutex_t* mutex);

namespace {

std::atomic<pthread_mutex_t*> queueLock{nullptr};
thread_local bool learning = false;
std::atomic<void (*)()> pendingAction{nullptr};
std::atomic<pthread_t> armingThread;

}  // namespace

void learnQueueLock() {
  learning = true;
  queueLength();  // one lock and one unlock of the queue lock, nothing else
  learning = false;
}

void afterNextQueueUnlock(void (*action)()) {
  armingThread.store(pthread_self());
  pendingAction.store(action);
}

extern "C" int __wrap_pthread_mutex_unlock(pthread_mutex_t* mutex) {
  if (learning) {
    queueLock.store(mutex);
    learning = false;
  }
  const int result = __real_pthread_mutex_unlock(mutex);
  if (mutex == queueLock.load() && pendingAction.load() != nullptr &&
      !pthread_equal(pthread_self(), armingThread.load())) {
    void (*action)() = pendingAction.exchange(nullptr);
    if (action != nullptr) action();
  }
  return result;
}
