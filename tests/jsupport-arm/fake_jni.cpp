/*
 * Supplies a JNIEnv whose only filled entries fetch and release a string's characters. The jstring
 * passed in is really a FakeString pointer, so both entries write their counts and pointers into
 * that object. The test cases set its flags before a call and read those records afterwards.
 */
#include "fake_jni.h"

namespace {
int nullGets = 0;

FakeString* fromJString(jstring s) { return reinterpret_cast<FakeString*>(s); }

const char* JNICALL getStringUTFChars(JNIEnv*, jstring str, jboolean* isCopy) {
  if (str == nullptr) {
    ++nullGets;
    return nullptr;
  }
  FakeString* s = fromJString(str);
  ++s->gets;
  if (s->refuse) return nullptr;
  const char* out = s->chars;
  if (s->handOutCopy) {
    unsigned i = 0;
    // The copy has 64 bytes, so a test string longer than 63 characters would be cut here.
    for (; s->chars[i] != '\0' && i < sizeof s->copy - 1; ++i) s->copy[i] = s->chars[i];
    s->copy[i] = '\0';
    out = s->copy;
  }
  if (isCopy != nullptr) *isCopy = s->handOutCopy ? JNI_TRUE : JNI_FALSE;
  s->handedOut = out;
  return out;
}

void JNICALL releaseStringUTFChars(JNIEnv*, jstring str, const char* chars) {
  FakeString* s = fromJString(str);
  ++s->releases;
  s->released = chars;
  s->watchedAtRelease = s->watched != nullptr ? *s->watched : 0;
}

JNINativeInterface_ table;  // every other entry stays null: a call of one crashes loudly
JNIEnv env;
}  // namespace

JNIEnv* fakeJniEnv() {
  table.GetStringUTFChars = getStringUTFChars;
  table.ReleaseStringUTFChars = releaseStringUTFChars;
  env.functions = &table;
  return &env;
}

int nullStringGets() { return nullGets; }

jstring asJString(FakeString* s) { return reinterpret_cast<jstring>(s); }
