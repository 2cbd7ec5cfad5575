// The board's channel count, which sizes every per-channel table on both sides of the bridge.
#pragma once

constexpr int MaxChannels = 8;
