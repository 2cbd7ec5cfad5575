// The helper's side of each request: the engine runs here as it runs in the 32-bit DLL, on
// this process's one request thread standing in for the Java caller's.
#pragma once

#include "bridge_protocol.h"

// Serves the request in `shared` and writes its reply fields. Every count, channel and
// offset is copied out once and checked against its bounds before use; a request out of
// bounds stops the board (0.0 on every channel in use, driver closed) and is answered
// BridgeCorrupt. False when the request asks the helper to end.
bool serveRequest(BridgeShared* shared);
// What a block sent in chunks holds so far is given up (the helper is ending).
void dropPendingBlock();
