// A stream through the 64-bit DLL as the bridge's tests play it on the simulated board.
#pragma once

#include "omegapio_client.h"

constexpr jint StreamChannels = 2;
extern const double Unity[8];

// Blocks of 1000 nonzero samples on both channels: 40 blocks play for about 200 s.
void queueStream(const OmegaPio& pio, int blocks);
// Waits until channel 0's queue has gone down from `queued` (the first block taken), then a
// few steps more; false only past a 30 s guard against a hang.
bool awaitPlaying(const OmegaPio& pio, jint queued);
