// A minimal JNIEnv: just the string calls the disk natives make, with counters.
#pragma once

#include <jni.h>

struct FakeString {
  const char* chars;
  bool handOutCopy;     // give out a copy of chars, as a VM may
  bool refuse;          // GetStringUTFChars yields null, as when the VM is out of memory
  const int* watched;   // a counter read at release (the statfs calls so far)

  int gets = 0;
  int releases = 0;
  const char* handedOut = nullptr;
  const char* released = nullptr;
  int watchedAtRelease = 0;
  char copy[64] = {};
};

JNIEnv* fakeJniEnv();
// GetStringUTFChars calls made with a null string so far.
int nullStringGets();
jstring asJString(FakeString* s);
