#include "bridge_link.h"

#ifdef QOR_BRIDGE_WINDOW_HOOK
// Test builds only: called where a wake-up would be lost to a side that did not check again
// after raising its sleeping flag.
void QOR_BRIDGE_WINDOW_HOOK();
#endif

namespace {

// How long a side spins for the other before it sleeps on its event. Long enough to span a
// small request's round trip through the helper under wine, short enough that an
// idle side gives its processor up at once.
constexpr double CallerSpinSeconds = 300e-6;
constexpr double HelperSpinSeconds = 300e-6;

// A plain read, which takes no ownership of the line (x86 keeps reads in order, so the
// fields written before the value are seen after it); the full barrier of an interlocked
// write on either side orders it against that side's writes.
LONG load(volatile LONG* value) { return *value; }

// The other side moved `seq` away from `seen`, or the peer ended, or the time ran out.
BridgeWait awaitChange(volatile LONG* seq, LONG seen, volatile LONG* sleeping, HANDLE event,
                       HANDLE peer, double spinSeconds, uint32_t timeoutMs) {
  if (spinSeconds > 0) {
    const double spinEnd = bridgeSeconds() + spinSeconds;
    // Reads the clock and yields only now and then: where the processors are all busy, the
    // other side may be waiting for this one's.
    for (uint32_t round = 1; load(seq) == seen; ++round) {
      if (round % 64 != 0) {
        YieldProcessor();
      } else if (bridgeSeconds() < spinEnd) {
        SwitchToThread();
      } else {
        break;
      }
    }
    if (load(seq) != seen) {
      MemoryBarrier();  // nothing of the other side's record is read before its value
      return BridgeArrived;
    }
  }
  const DWORD begin = GetTickCount();
  for (;;) {
#ifdef QOR_BRIDGE_WINDOW_HOOK
    QOR_BRIDGE_WINDOW_HOOK();
#endif
    InterlockedExchange(sleeping, 1);
    // Checked again with the flag raised: a change after this is sure to signal the event.
    if (load(seq) != seen) {
      InterlockedExchange(sleeping, 0);
      return BridgeArrived;
    }
    const DWORD waited = GetTickCount() - begin;
    if (waited >= timeoutMs) {
      InterlockedExchange(sleeping, 0);
      return BridgeTimedOut;
    }
    const HANDLE handles[2] = {event, peer};
    const DWORD result = WaitForMultipleObjects(2, handles, FALSE, timeoutMs - waited);
    InterlockedExchange(sleeping, 0);
    // A signal left from an earlier exchange only leads back to the test.
    if (load(seq) != seen) return BridgeArrived;
    if (result == WAIT_OBJECT_0 + 1 || result == WAIT_FAILED) return BridgePeerGone;
  }
}

void publish(volatile LONG* seq, LONG value, volatile LONG* sleeping, HANDLE event) {
  // The exchange is a full barrier: the sleeping flag is read after the new value is out, and
  // a side that raises its flag reads the value after that (both sides' interlocked writes).
  InterlockedExchange(seq, value);
  if (load(sleeping) != 0 && InterlockedCompareExchange(sleeping, 0, 1) == 1) SetEvent(event);
}

}  // namespace

double bridgeSeconds() {
  static LARGE_INTEGER frequency;
  if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

BridgeWait bridgeCall(const BridgeLink& link, uint32_t timeoutMs) {
  BridgeShared* s = link.shared;
  const LONG answered = load(&s->replySeq.value);
  bridgePost(link);
  return awaitChange(&s->replySeq.value, answered, &s->callerSleeping.value, link.replyEvent,
                     link.peerProcess, CallerSpinSeconds, timeoutMs);
}

void bridgePost(const BridgeLink& link) {
  BridgeShared* s = link.shared;
  publish(&s->requestSeq.value, load(&s->requestSeq.value) + 1, &s->helperSleeping.value,
          link.requestEvent);
}

BridgeWait bridgeAwaitRequest(const BridgeLink& link, LONG answered, uint32_t timeoutMs, bool spin) {
  BridgeShared* s = link.shared;
  return awaitChange(&s->requestSeq.value, answered, &s->helperSleeping.value, link.requestEvent,
                     link.peerProcess, spin ? HelperSpinSeconds : 0.0, timeoutMs);
}

void bridgeReply(const BridgeLink& link, LONG seq) {
  BridgeShared* s = link.shared;
  publish(&s->replySeq.value, seq, &s->callerSleeping.value, link.replyEvent);
}
