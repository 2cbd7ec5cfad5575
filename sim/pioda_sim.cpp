// A simulated OME-PIO-DA8 board behind the nine PIODA.dll functions, for running the
// application without the board: dist/sim/PIODA.dll on Windows, linked into the library on
// Linux. One board, found at card 0x800400, with an I/O base whose timer-ready bit always
// reads 1; a timer that interrupts at 4 MHz / count once installed; every written value
// recorded. Settings (environment):
//   QOR_SIM_CSV=<file>          record every written value as time_s,channel,value
//   QOR_SIM_DRIVER_FAIL=1       PIODA_DriverInit fails (status 1)
//   QOR_SIM_NO_BOARD=1          PIODA_SearchCard finds no board
//   QOR_SIM_NO_INTERRUPTS=1     the timer never interrupts
//   QOR_SIM_INTERRUPT_RATE_FACTOR=N  the timer interrupts at N times its rate
//   QOR_SIM_SHARED_BOARD=1      the board stands for one all processes share (Windows: the
//                               library marks it as in use)
#include "pioda.h"
#include "sim_state.h"

SimBoard sim;

namespace {
constexpr uint16_t StatusOk = 0;
constexpr uint16_t StatusFailed = 1;
constexpr uint32_t TimerReadyPortOffset = 7;
}  // namespace

extern "C" {

uint16_t PIODA_API PIODA_DriverInit() {
  simRecorderOpen();
  return simEnvFlag("QOR_SIM_DRIVER_FAIL") ? StatusFailed : StatusOk;
}

uint16_t PIODA_API pioDriverClose() {
  simTimerStop();
  simRecorderFlush();
  return StatusOk;
}

uint16_t PIODA_API PIODA_SearchCard(uint16_t* boardCount, uint32_t cardId) {
  *boardCount = (cardId == PiodaCardId && !simEnvFlag("QOR_SIM_NO_BOARD")) ? 1 : 0;
  return StatusOk;
}

uint16_t PIODA_API PIODA_GetConfigAddressSpace(uint16_t boardNumber, uint32_t* ioBase,
                                               uint32_t* c1, uint32_t* c2, uint32_t* c3,
                                               uint32_t* c4, uint32_t* c5, uint32_t* c6) {
  if (boardNumber != 0) return StatusFailed;
  *ioBase = SimIoBase;
  *c1 = *c2 = *c3 = *c4 = *c5 = *c6 = 0;
  return StatusOk;
}

uint16_t PIODA_API pioReadPortByte(uint32_t port) {
  return port == SimIoBase + TimerReadyPortOffset ? 1 : 0;
}

uint16_t PIODA_API PIODA_IntInstall(uint16_t boardNumber, PlatformEvent* event,
                                    uint16_t /*interruptSource*/, uint16_t /*interruptActiveMode*/) {
  if (boardNumber != 0 || event == nullptr || *event == nullptr) return StatusFailed;
  simTimerStop();
  if (simEnvFlag("QOR_SIM_NO_INTERRUPTS")) return StatusOk;
  return simTimerStart(*event) ? StatusOk : StatusFailed;
}

uint16_t PIODA_API pioInterruptRemove() {
  simTimerStop();
  simRecorderFlush();
  return StatusOk;
}

uint16_t PIODA_API pioSetTimerCounter(uint16_t /*boardNumber*/, uint16_t /*counter*/,
                                      uint16_t /*control*/, uint16_t count) {
  sim.timerCount = count == 0 ? 65536 : count;  // an 8254 count of 0 means 65536
  return StatusOk;
}

uint16_t PIODA_API pioWriteChannel(uint16_t /*boardNumber*/, uint16_t channel, float value) {
  simRecordWrite(channel, value);
  return StatusOk;
}

}  // extern "C"

void simLoad() {
  simClockStart();
  simLockInit(&sim.csvLock);
  simLockInit(&sim.timerLock);
  simLockInit(&sim.scheduleLock);
  sim.timerCount = 1000;
}

// Threads may be gone or about to be; only the recording is saved.
void simUnload() { simRecorderClose(); }
