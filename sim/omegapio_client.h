// Drives qoromegapiox86win.dll (or, built in 64 bits, qoromegapioamd64win.dll) as the Java
// virtual machine would: loads it (and with it the PIODA.dll beside it), binds the four natives
// by their exported names and calls them with
// a minimal JNIEnv of our own. Also binds the simulated board's clock and counters.
#pragma once

#include <windows.h>

#include <cstdint>

#include "minimal_jni.h"

struct OmegaPio {
  jint(JNICALL* init)(JNIEnv*, jclass, jint, jdouble, jdouble, jdouble, jdouble, jdouble,
                      jdouble, jdouble, jdouble);
  void(JNICALL* queueData)(JNIEnv*, jclass, jint, jintArray);
  jint(JNICALL* queueLevel)(JNIEnv*, jclass);
  jint(JNICALL* cleanup)(JNIEnv*, jclass);
  // The simulated PIODA.dll's extras (sim/sim_api.h); null with another driver, and with the
  // 64-bit DLL, whose driver is loaded in its helper process.
  double(__stdcall* simSeconds)();
  uint32_t(__stdcall* simSignalsSent)();
  uint32_t(__stdcall* simWritesTo)(uint16_t);
  uint32_t(__stdcall* simTimerLag)();
  void(__stdcall* simInterruptFault)(uint32_t rateMultiple, uint32_t durationMs);
};

// Loads the DLL at `path`; prints what is missing and returns false on failure.
bool loadOmegaPio(const char* path, OmegaPio* out);

jint initBoard(const OmegaPio& pio, jint channelCount, const double factors[8]);
void queueSamples(const OmegaPio& pio, jint channel, jint* samples, jsize count);
jint queueLevel(const OmegaPio& pio);
jint cleanupBoard(const OmegaPio& pio);

// Seconds on the performance counter, for timing from the program's side.
double secondsNow();
