// The cases of the ARM builds, over the natives and C-level functions of one library.
#pragma once

#include <jni.h>

#include "fake_system.h"

struct JSupportApi {
  jlong (*getDiskKBTotal)(JNIEnv*, jclass, jstring);
  jlong (*getDiskKBAvailable)(JNIEnv*, jclass, jstring);
  jboolean (*isQORHardware)(JNIEnv*, jclass);
  jboolean (*ioperm)(JNIEnv*, jclass, jint, jint, jboolean);
  jint (*inb)(JNIEnv*, jclass, jint);
  void (*outb)(JNIEnv*, jclass, jint, jint);
  // C-level exports
  unsigned long (*cGetDiskKBTotal)(const char*);
  unsigned long (*cGetDiskKBAvailable)(const char*);
  void (*cSetOSTime)(int, int, int, int, int, int, int, int);
};

// Cases count through report.h.
// What a real JVM checks of the EABI and EABIHF builds (tests/jsupport-jvm): the natives'
// results. Only the old-ABI program, which has no JVM, runs these here.
void runNativeResultCases(const JSupportApi& api, FakeSystem* fakes);
// What no JVM can show: the C-level exports, and the string calls of a VM that hands out its
// own characters, or none. Needs only the two disk natives and the C-level functions.
void runHarnessOnlyCases(const JSupportApi& api, FakeSystem* fakes);
