// The natives of the DLL under test, bound by their exported names.
#pragma once

#include <jni.h>

struct JSupportNatives {
  jlong(JNICALL* getDiskKBAvailable)(JNIEnv*, jclass, jstring);
  jlong(JNICALL* getDiskKBTotal)(JNIEnv*, jclass, jstring);
  jstring(JNICALL* getMACAddr)(JNIEnv*, jclass);
  jint(JNICALL* setOSTime)(JNIEnv*, jclass, jint, jint, jint, jint, jint, jint, jint, jint);
  jboolean(JNICALL* isQORHardware)(JNIEnv*, jclass);  // the 32-bit DLL has none
};

#if defined(_WIN64)
const bool kWin64 = true;
#else
const bool kWin64 = false;
#endif

void runDiskCases(const JSupportNatives& natives);
void runMacCases(const JSupportNatives& natives);
void runClockCases(const JSupportNatives& natives);
