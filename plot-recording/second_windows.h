// Values per whole 1 s window of a channel, windows counted from its first value: the windows
// the pass closes as it moves on, and the join of a piece of a pass in parallel to the windows
// of the pass before it.
#pragma once
#include <cstdint>

#include "recording.h"

// Closes the window being filled and the empty ones after it, up to window `next`. In a piece,
// the window its first value fell in stays open for the join (`headOpen`).
void advanceWindow(const Scan& scan, ChannelScan* ch, int64_t next);
// The windows of `piece` (the same channel, continued in a piece that follows the pass) after
// those of `ch`: as one pass over both would have closed them.
void joinWindows(const Scan& scan, ChannelScan* ch, const ChannelScan& piece);
