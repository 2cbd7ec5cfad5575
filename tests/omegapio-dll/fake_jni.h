// The three JNI functions the library calls, over plain vectors standing in for Java int[].
// Every other slot of the function table is null: a call to one crashes the test.
#pragma once

#include <jni.h>

#include <vector>

struct FakeIntArray {
  std::vector<jint> values;
  jsize length;                 // what GetArrayLength answers; normally values.size()
  bool elementsUnavailable;     // GetIntArrayElements answers null, as a VM out of memory
  std::vector<jint> storage;    // values plus a guard slot, so an empty array has an address
};

struct FakeJni {
  JNINativeInterface_ table;
  JNIEnv env;
  int gets;              // GetIntArrayElements calls
  int releases;          // ReleaseIntArrayElements calls
  int badReleases;       // released with a mode other than JNI_ABORT or a pointer never handed out
  int nullArrays;        // calls given a null array
};

void initFakeJni(FakeJni& jni);
FakeIntArray makeArray(const std::vector<jint>& values);
jintArray asJava(FakeIntArray& array);
