// The few JNI functions the analog output natives use, over plain int arrays, so that our
// programs can call the natives without a Java virtual machine. Portable (Windows and host).
#pragma once

#include <jni.h>

// The Java side of one int[] as the minimal JNIEnv sees it.
struct JavaIntArray {
  jsize length;
  jint* elements;  // never null, as with a virtual machine, even for int[0]
};

// GetArrayLength, GetIntArrayElements (no copy) and ReleaseIntArrayElements; nothing else.
JNIEnv* minimalJniEnv();
inline jintArray asJavaArray(JavaIntArray* array) { return reinterpret_cast<jintArray>(array); }
// An array view of `count` samples; `samples` may be null when count is 0.
JavaIntArray javaIntArray(jint* samples, jsize count);
