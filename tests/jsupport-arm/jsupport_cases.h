// The cases every ARM build runs, over the natives and C-level functions of one library.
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

// Runs every case, counting through report.h.
void runJSupportCases(const JSupportApi& api, FakeSystem* fakes);
