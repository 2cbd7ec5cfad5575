// Named extras of the simulated PIODA.dll, beyond the nine driver functions: its clock and
// counters, for the demo, the benchmarks and the tests.
#pragma once

#include <cstdint>

extern "C" {
// Seconds on the simulator's clock (the time column of its CSV), from when it was loaded.
double __stdcall qorSimSeconds();
// Timer interrupts signalled to the installed event since the simulator was loaded.
uint32_t __stdcall qorSimSignalsSent();
// Interrupts of the running timer that are due but not yet signalled (the simulator running
// late); 0 when no timer runs.
uint32_t __stdcall qorSimTimerLag();
// Values written to one channel since the simulator was loaded (0 for channels above 7).
uint32_t __stdcall qorSimWritesTo(uint16_t channel);
// Fault runs: from now on the running timer interrupts at `rateMultiple` times its rate (0:
// not at all) for `durationMs`, then at its rate again. Ignored with no timer running.
void __stdcall qorSimInterruptFault(uint32_t rateMultiple, uint32_t durationMs);
// Whether the simulated board stands for one that every process loading the driver shares
// (QOR_SIM_SHARED_BOARD), so that the library marks it as in use. By default it is a board
// of the process's own, like the Linux build's, which no other process can be driving.
uint32_t __stdcall qorSimSharedBoard();
}
