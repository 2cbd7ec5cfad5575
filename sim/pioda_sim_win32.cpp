// Windows only: the simulated PIODA.dll's load and unload, and the named extras that our
// own demo, benchmark and test programs read (sim_api.h).
#include "sim_api.h"
#include "sim_state.h"

extern "C" {

double __stdcall qorSimSeconds() { return simSecondsAt(simNowTicks()); }

uint32_t __stdcall qorSimSignalsSent() { return sim.signalsSent.load(); }

uint32_t __stdcall qorSimTimerLag() { return simTimerLag(); }

uint32_t __stdcall qorSimSharedBoard() { return simEnvFlag("QOR_SIM_SHARED_BOARD") ? 1 : 0; }

uint32_t __stdcall qorSimWritesTo(uint16_t channel) {
  return channel < SimChannels ? sim.writes[channel].load() : 0;
}

void __stdcall qorSimInterruptFault(uint32_t rateMultiple, uint32_t durationMs) {
  simTimerFault(rateMultiple, durationMs);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    simLoad();
  } else if (reason == DLL_PROCESS_DETACH) {
    simUnload();
  }
  return TRUE;
}

}  // extern "C"
