/*
 * Loads the library, fills a table of function pointers and calls the natives through it with the
 * minimal JNIEnv and a null class. loadOmegaPio has to succeed before the wrappers are used, since
 * they call the pointers unchecked. The simulator's extras are optional: their absence does not
 * make loading fail.
 */
#include "omegapio_client.h"

#include <cstdio>

namespace {

template <typename F>
bool bind(HMODULE module, const char* name, F* out) {
  *out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return *out != nullptr;
}

// JNI names as each Windows target exports them: stdcall-decorated in 32 bits, plain in 64.
#if defined(_WIN64)
#define QOR_NATIVE_NAME(method, bytes) "Java_qor_omegapio_OmegaPIO_native_1" method
#else
// The suffix is the size of the arguments in bytes. For init that is 76: two pointers and a jint
// at 4 each, plus eight doubles at 8.
#define QOR_NATIVE_NAME(method, bytes) "_Java_qor_omegapio_OmegaPIO_native_1" method "@" bytes
#endif

}  // namespace

bool loadOmegaPio(const char* path, OmegaPio* out) {
  HMODULE dll = LoadLibraryA(path);
  if (dll == nullptr) {
    fprintf(stderr, "cannot load %s (error %lu): is PIODA.dll beside it?\n", path, GetLastError());
    return false;
  }
  bool ok = bind(dll, QOR_NATIVE_NAME("init", "76"), &out->init) &&
            bind(dll, QOR_NATIVE_NAME("queueData", "16"), &out->queueData) &&
            bind(dll, QOR_NATIVE_NAME("queueLevel", "8"), &out->queueLevel) &&
            bind(dll, QOR_NATIVE_NAME("cleanup", "8"), &out->cleanup);
  if (!ok) {
    fprintf(stderr, "%s lacks one of the four natives\n", path);
    return false;
  }
  // Finds the driver only if it is already loaded in this process, and does not load it.
  HMODULE driver = GetModuleHandleA("PIODA.dll");
  if (driver == nullptr || !bind(driver, "qorSimSeconds@0", &out->simSeconds) ||
      !bind(driver, "qorSimSignalsSent@0", &out->simSignalsSent) ||
      !bind(driver, "qorSimWritesTo@4", &out->simWritesTo) ||
      !bind(driver, "qorSimTimerLag@0", &out->simTimerLag) ||
      !bind(driver, "qorSimInterruptFault@8", &out->simInterruptFault)) {
    // All or none: a driver lacking one extra loses those already bound too, so no partial set is
    // left.
    out->simSeconds = nullptr;
    out->simSignalsSent = nullptr;
    out->simWritesTo = nullptr;
    out->simTimerLag = nullptr;
    out->simInterruptFault = nullptr;
  }
  return true;
}

jint initBoard(const OmegaPio& pio, jint channelCount, const double f[8]) {
  return pio.init(minimalJniEnv(), nullptr, channelCount, f[0], f[1], f[2], f[3], f[4], f[5],
                  f[6], f[7]);
}

void queueSamples(const OmegaPio& pio, jint channel, jint* samples, jsize count) {
  // This view lives on the stack and ends with the call; the samples stay the caller's.
  JavaIntArray array = javaIntArray(samples, count);
  pio.queueData(minimalJniEnv(), nullptr, channel, asJavaArray(&array));
}

jint queueLevel(const OmegaPio& pio) { return pio.queueLevel(minimalJniEnv(), nullptr); }

jint cleanupBoard(const OmegaPio& pio) { return pio.cleanup(minimalJniEnv(), nullptr); }

double secondsNow() {
  static LARGE_INTEGER frequency;
  // The frequency is fixed while the system runs, so one query is enough. The result counts from
  // an arbitrary start, so only differences between two calls mean anything.
  if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}
