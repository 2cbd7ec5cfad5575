// Linked with --wrap for the engine's thread join: a stop joins the output thread, which sees
// the stop only when its wait ends, after the interrupt wait's time-out. Here the stand-in
// driver plays interrupts until the thread has removed its interrupt, so that a stop takes
// microseconds and not a tenth of a second; the thread does no step after the stop is asked.
// The wrapped symbol is platformJoinThread(PlatformThread), PlatformThread being void*.
#include "fake_pioda.h"
#include "platform.h"

extern "C" void __real__Z18platformJoinThreadPv(PlatformThread thread);

extern "C" void __wrap__Z18platformJoinThreadPv(PlatformThread thread) {
  while (fakePiodaInterruptInstalled() && fakePiodaDeliverInterrupts(1)) {
  }
  __real__Z18platformJoinThreadPv(thread);
}
