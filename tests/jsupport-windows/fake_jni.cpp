/*
 * Builds a JNI function table that is zero but for three string functions, which add their letter
 * to the shared call order and record their arguments in fakeJni. A jstring here is really a
 * pointer to a FakeJavaString, cast on the way out by fakeString and cast back in
 * getStringUTFChars. resetFakeJni must run before each native call, as it picks how characters are
 * handed out and clears the counts that the release depends on.
 */
#include "fake_jni.h"

#include <cstring>

#include "call_order.h"

namespace {

struct FakeJavaString {
  const char* utf;
};

FakeJavaString stringPool[16];
unsigned stringsMade = 0;
FakeJavaString resultString{"(result)"};
char classStandIn;

const char* JNICALL getStringUTFChars(JNIEnv*, jstring str, jboolean* isCopy) {
  noteCall('G');
  ++fakeJni.getCharsCalls;
  fakeJni.askedFor = str;
  const char* utf = reinterpret_cast<FakeJavaString*>(str)->utf;
  const char* chars = nullptr;
  switch (fakeJni.mode) {
    case CharsMode::Copy: {
      char* copy = new char[std::strlen(utf) + 1];
      std::strcpy(copy, utf);
      chars = copy;
      break;
    }
    case CharsMode::NoCopy:
      chars = utf;
      break;
    case CharsMode::Unavailable:
      break;
  }
  if (isCopy != nullptr && chars != nullptr) *isCopy = fakeJni.mode == CharsMode::Copy ? JNI_TRUE : JNI_FALSE;
  fakeJni.handedOut = chars;
  return chars;
}

void JNICALL releaseStringUTFChars(JNIEnv*, jstring str, const char* chars) {
  noteCall('R');
  // Counted before the test below, so 1 means the first release; a second one is recorded but does
  // not free the copy again.
  ++fakeJni.releaseCalls;
  fakeJni.releasedString = str;
  fakeJni.releasedChars = chars;
  // Only a copy we made is ours to free; overwrite it first so a late reader sees junk.
  if (fakeJni.mode == CharsMode::Copy && chars != nullptr && chars == fakeJni.handedOut &&
      fakeJni.releaseCalls == 1) {
    char* copy = const_cast<char*>(chars);
    std::memset(copy, '#', std::strlen(copy));
    delete[] copy;
  }
}

jstring JNICALL newStringUTF(JNIEnv*, const char* utf) {
  noteCall('N');
  ++fakeJni.newStringCalls;
  // strncpy leaves a text of 63 characters or more unterminated, hence the NUL written next.
  std::strncpy(fakeJni.newStringText, utf, sizeof fakeJni.newStringText - 1);
  fakeJni.newStringText[sizeof fakeJni.newStringText - 1] = '\0';
  fakeJni.newStringResult = reinterpret_cast<jstring>(&resultString);
  return fakeJni.newStringResult;
}

JNINativeInterface_ makeTable() {
  JNINativeInterface_ table;
  std::memset(&table, 0, sizeof table);
  table.GetStringUTFChars = getStringUTFChars;
  table.ReleaseStringUTFChars = releaseStringUTFChars;
  table.NewStringUTF = newStringUTF;
  return table;
}

const JNINativeInterface_ table = makeTable();
JNIEnv env{&table};

}  // namespace

void resetFakeJni(CharsMode mode) {
  std::memset(&fakeJni, 0, sizeof fakeJni);
  fakeJni.mode = mode;
}

JNIEnv* fakeEnv() { return &env; }

jstring fakeString(const char* utf) {
  // The pool wraps: the seventeenth string reuses the first record, so a handle keeps its text
  // only until sixteen more are made.
  FakeJavaString* s = &stringPool[stringsMade++ % (sizeof stringPool / sizeof stringPool[0])];
  s->utf = utf;
  return reinterpret_cast<jstring>(s);
}

jclass fakeClass() { return reinterpret_cast<jclass>(&classStandIn); }
