// Stand-in PIODA.dll for tests: the nine driver functions by ordinal over the simulated
// board, and the simulation's control API by name for the test harness.
#include "board_sim.h"
#include "pioda.h"

extern "C" {

// A board of this process's own: the library marks nothing (sim/sim_api.h).
uint32_t __stdcall qorSimSharedBoard() { return 0; }

// Each driver function here only forwards to its simulation counterpart and returns that result
// unchanged, so this layer keeps no board state of its own.
uint16_t PIODA_API PIODA_DriverInit() { return simDriverInit(); }
uint16_t PIODA_API pioDriverClose() { return simDriverClose(); }
uint16_t PIODA_API PIODA_SearchCard(uint16_t* boardCount, uint32_t cardId) {
  return simSearchCard(boardCount, cardId);
}
uint16_t PIODA_API PIODA_GetConfigAddressSpace(uint16_t boardNumber, uint32_t* ioBase, uint32_t* c1,
                                               uint32_t* c2, uint32_t* c3, uint32_t* c4,
                                               uint32_t* c5, uint32_t* c6) {
  // Packs the separate output pointers in parameter order: index 0 is ioBase, indexes 1 to 6 are
  // c1 to c6. Reordering the list would send values to the wrong variables.
  uint32_t* cells[7] = {ioBase, c1, c2, c3, c4, c5, c6};
  return simGetConfigAddressSpace(boardNumber, cells);
}
uint16_t PIODA_API pioReadPortByte(uint32_t port) { return simReadPortByte(port); }
uint16_t PIODA_API PIODA_IntInstall(uint16_t boardNumber, PlatformEvent* event,
                                    uint16_t interruptSource, uint16_t interruptActiveMode) {
  // Passes the address of the caller's own event variable, not a copy of the handle. The cast
  // relies on PlatformEvent having the same representation as HANDLE.
  return simIntInstall(boardNumber, reinterpret_cast<HANDLE*>(event), interruptSource,
                       interruptActiveMode);
}
uint16_t PIODA_API pioInterruptRemove() { return simInterruptRemove(); }
uint16_t PIODA_API pioSetTimerCounter(uint16_t boardNumber, uint16_t counter, uint16_t control,
                                      uint16_t count) {
  return simSetTimerCounter(boardNumber, counter, control, count);
}
uint16_t PIODA_API pioWriteChannel(uint16_t boardNumber, uint16_t channel, float value) {
  return simWriteChannel(boardNumber, channel, value);
}

}  // extern "C"
