// A test's own code run right after the engine lets the queue lock go (platform_posix.cpp's
// mutex). The test programs link with -Wl,--wrap=pthread_mutex_unlock, so every unlock in the
// engine and the tests passes through here; the queue lock is told from the others by one
// queueLength() on the calling thread.
#pragma once

// Calling thread, before the first hook: finds which mutex is the queue lock.
void learnQueueLock();
// `action` runs once, on the releasing thread, right after the next release of the queue lock
// by a thread other than the caller's, before that thread goes on.
void afterNextQueueUnlock(void (*action)());
