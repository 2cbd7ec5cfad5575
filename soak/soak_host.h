// What the soak needs from its platform: the library's four natives and the simulated
// board's counters and faults, the environment, time, and the process's threads, handles
// and memory. soak_host_linux.cpp (the library's sources built into the program) and
// soak_host_windows.cpp with soak_host_dll32.cpp (the real 32-bit DLL and
// dist/sim/PIODA.dll in the process, under wine) or soak_host_dll64.cpp (the 64-bit DLL, the
// simulator in its helper process, reached through soak_relay.h) implement it.
// Soak thread only, unless said otherwise.
#pragma once

#include <jni.h>

#include <cstdint>
#include <string>

// Loads the library (Windows: the DLL at `libraryPath`, with PIODA.dll beside it; Linux:
// already linked in) and puts the heap tracking of soak_heap.h between it and its C
// runtime where the library's heap is in this process. Prints what went wrong and returns
// false on failure.
bool soakLoad(const char* libraryPath);
// Whether the library's heap passes through soak_heap.h: not with the 64-bit DLL, whose
// engine runs in its helper process.
bool soakHeapTracked();
// At the soak's end: unloads the library where it runs a helper, and says what stayed
// behind (a helper process, a handle); empty when nothing did.
std::string soakUnload();

jint soakInit(jint channelCount, const double factors[8]);
void soakQueue(jint channel, jint* samples, jsize count);
jint soakQueueLevel();
jint soakCleanup();

// The simulated board: values written to a channel since load; interrupts signalled since
// load; those and the running timer's interrupts due but not yet signalled; a fault of the
// interrupt timer (sim_api.h).
uint32_t soakSimWrites(uint16_t channel);
uint32_t soakSimSignals();
uint32_t soakSimDue();
void soakSimFault(uint32_t rateMultiple, uint32_t durationMs);

// Sets (value not null) or removes a variable of the environment the simulator reads.
void soakSetEnv(const char* name, const char* value);
void soakSleepMs(uint32_t ms);
double soakSeconds();  // monotonic

// The process's threads and open handles (Linux: file descriptors) now; -1 when the platform
// cannot tell.
int32_t soakThreadCount();
int32_t soakHandleCount();
// Handles the library itself holds now (Windows: from its kernel imports); -1 when not
// tracked on this platform.
int32_t soakLibraryHandles();
// Helper processes the library runs now; -1 for a library that runs none.
int32_t soakHelperCount();
// Peak resident memory of the process so far, in KiB.
int64_t soakPeakMemoryKiB();

// One lock for soak_heap.cpp, whose hooks run on any thread; it never allocates.
void soakLock();
void soakUnlock();
