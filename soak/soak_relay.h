// The simulated board as the 64-bit soak reaches it across the process boundary: the soak's
// run directory puts a relay PIODA.dll (soak_relay_dll.cpp) beside the 64-bit DLL's helper,
// which passes the nine driver calls on to the simulator (dist/sim/PIODA.dll, copied beside
// it as SoakRelaySimFile) and shares this record with the soak through a file mapping named
// in the environment variable SoakRelayVariable. Test-only: nothing shipped knows of it.
#pragma once

#include <windows.h>

#include <cstdint>

#include "channels.h"

#define SoakRelayVariable "QOR_SOAK_RELAY"
#define SoakRelaySimFile "qorsimboard.dll"

constexpr int32_t SoakRelayEnvSlots = 4;

struct SoakRelayRecord {
  // The relay's thread: the simulator's counters, copied about every millisecond.
  volatile LONG published;  // one more for every copy
  volatile LONG writes[MaxChannels];
  volatile LONG signals;
  volatile LONG lag;
  // A fault of the interrupt timer: the soak writes it and moves faultAsked; the relay's
  // thread passes it on and sets faultTaken to faultAsked.
  volatile LONG faultAsked, faultTaken;
  uint32_t faultMultiple, faultMs;
  // The simulator's environment settings: the soak writes a slot and moves envAsked (only
  // between natives); the relay applies every slot in the helper's process at the next
  // driver call of a start.
  volatile LONG envAsked;
  struct {
    char name[32];
    char value[64];
    int32_t set;  // 0: removed
  } env[SoakRelayEnvSlots];
};
