// A minimal JNI environment for driving the natives outside a JVM. Only the three string
// functions are present; every other slot of the function table is null, so any other
// call faults at once.
#pragma once

#include <jni.h>

// How GetStringUTFChars answers: with a fresh copy, with the string's own characters, or
// with nothing (a VM that cannot supply them).
enum class CharsMode { Copy, NoCopy, Unavailable };

struct FakeJni {
  CharsMode mode;
  int getCharsCalls;
  int releaseCalls;
  int newStringCalls;
  jstring askedFor;            // string given to GetStringUTFChars
  const char* handedOut;       // characters it returned
  jstring releasedString;      // arguments of ReleaseStringUTFChars
  const char* releasedChars;
  char newStringText[64];      // text given to NewStringUTF
  jstring newStringResult;     // what NewStringUTF returned
};

inline FakeJni fakeJni;

// Clears the record and sets the mode for the next native call.
void resetFakeJni(CharsMode mode);

JNIEnv* fakeEnv();

// A Java string whose modified UTF-8 characters are utf (kept by reference).
jstring fakeString(const char* utf);

// Stands in for the class reference, which no native uses.
jclass fakeClass();
