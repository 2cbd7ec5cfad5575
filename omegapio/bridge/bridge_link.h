// Signalling between the 64-bit DLL (the caller) and its helper process over BridgeShared:
// a short spin on the sequence numbers first (back-to-back requests then cost no kernel call),
// then a wait on the side's event together with the other side's process handle, so that a
// dead peer is noticed at once. Neither side spins while idle.
#pragma once

#include <windows.h>

#include <cstdint>

#include "bridge_protocol.h"

struct BridgeLink {
  BridgeShared* shared;
  HANDLE requestEvent;
  HANDLE replyEvent;
  HANDLE peerProcess;  // the helper's process (caller side) or the caller's (helper side)
};

// Seconds on the performance counter.
double bridgeSeconds();

enum BridgeWait { BridgeArrived, BridgePeerGone, BridgeTimedOut };

// Caller side: publishes the request written into `shared`, then waits for its reply, at
// most `timeoutMs`.
BridgeWait bridgeCall(const BridgeLink& link, uint32_t timeoutMs);
// Caller side: publishes the request and waits for nothing (the DLL's unload).
void bridgePost(const BridgeLink& link);

// Helper side: waits at most `timeoutMs` for a request after the one numbered `answered`;
// spins first only when `spin` (right after a reply, when the next request is likely near).
BridgeWait bridgeAwaitRequest(const BridgeLink& link, LONG answered, uint32_t timeoutMs, bool spin);
// Helper side: publishes the reply to request `seq`.
void bridgeReply(const BridgeLink& link, LONG seq);
