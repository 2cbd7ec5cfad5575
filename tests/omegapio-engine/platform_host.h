// The engine tests' double of the platform layer's event and calendar clock
// (platform_host.cpp): what a stand-in driver needs to play the board's interrupts, and a
// replaceable calendar clock. The engine never calls these hooks.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform.h"

// Playing interrupts on an event, in two halves so a driver can start under its own lock
// (keeping the event from being closed meanwhile) and wait outside it:
// hostBeginSignals signals `event` `signals` times, each signal satisfying exactly one wait,
// as if each interrupt came right after the previous wait was satisfied. The event stays
// valid until the matching hostAwaitSignals, which blocks until every signal has been
// consumed and the waiting thread is back in its wait (its work for the last signal done),
// or the event has been closed. It returns false when the event was closed with signals
// left, when the waiter made no progress for 10 s, or when a wait of its own failed.
void hostBeginSignals(PlatformEvent event, uint32_t signals);
bool hostAwaitSignals(PlatformEvent event);

// platformWaitEvent calls so far, by any thread: how often the output thread came to wait.
extern std::atomic<uint64_t> hostWaitsStarted;

// When set, platformCalendarSeconds returns its result instead of the system's calendar time.
extern std::atomic<int64_t (*)()> hostCalendarClock;
