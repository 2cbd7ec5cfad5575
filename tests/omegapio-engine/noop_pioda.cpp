// A driver that does nothing, so the benchmark measures the engine alone.
#include "pioda.h"

extern "C" {
uint16_t PIODA_API PIODA_DriverInit() { return 0; }
uint16_t PIODA_API pioDriverClose() { return 0; }
uint16_t PIODA_API PIODA_SearchCard(uint16_t* boardCount, uint32_t) {
  *boardCount = 1;
  return 0;
}
uint16_t PIODA_API PIODA_GetConfigAddressSpace(uint16_t, uint32_t*, uint32_t*, uint32_t*,
                                               uint32_t*, uint32_t*, uint32_t*, uint32_t*) {
  return 0;
}
uint16_t PIODA_API pioReadPortByte(uint32_t) { return 1; }
uint16_t PIODA_API PIODA_IntInstall(uint16_t, PlatformEvent*, uint16_t, uint16_t) { return 0; }
uint16_t PIODA_API pioInterruptRemove() { return 0; }
uint16_t PIODA_API pioSetTimerCounter(uint16_t, uint16_t, uint16_t, uint16_t) { return 0; }
// Not inlined into the engine (separate object), so each write still costs a call.
uint16_t PIODA_API pioWriteChannel(uint16_t, uint16_t, float) { return 0; }
}
