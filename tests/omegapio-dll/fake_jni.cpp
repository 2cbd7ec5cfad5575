#include "fake_jni.h"

#include <cstring>

namespace {

FakeJni* current;  // the harness has one JNIEnv

// A JVM has no elements to give for a null array (only -Xcheck:jni names the misuse): the
// harness counts the call instead of reading through null.
bool refusedNull(const void* array) {
  if (array == nullptr) ++current->nullArrays;
  return array == nullptr;
}

jsize JNICALL getArrayLength(JNIEnv*, jarray array) {
  if (refusedNull(array)) return 0;
  return reinterpret_cast<FakeIntArray*>(array)->length;
}

jint* JNICALL getIntArrayElements(JNIEnv*, jintArray array, jboolean* isCopy) {
  if (refusedNull(array)) return nullptr;
  ++current->gets;
  if (isCopy != nullptr) *isCopy = JNI_FALSE;
  auto* fake = reinterpret_cast<FakeIntArray*>(array);
  return fake->elementsUnavailable ? nullptr : fake->storage.data();
}

void JNICALL releaseIntArrayElements(JNIEnv*, jintArray array, jint* elements, jint mode) {
  if (refusedNull(array)) return;
  ++current->releases;
  auto* fake = reinterpret_cast<FakeIntArray*>(array);
  if (mode != JNI_ABORT || elements != fake->storage.data()) ++current->badReleases;
}

}  // namespace

void initFakeJni(FakeJni& jni) {
  std::memset(&jni.table, 0, sizeof jni.table);
  jni.table.GetArrayLength = getArrayLength;
  jni.table.GetIntArrayElements = getIntArrayElements;
  jni.table.ReleaseIntArrayElements = releaseIntArrayElements;
  jni.env.functions = &jni.table;
  jni.gets = jni.releases = jni.badReleases = jni.nullArrays = 0;
  current = &jni;
}

FakeIntArray makeArray(const std::vector<jint>& values) {
  FakeIntArray array{values, static_cast<jsize>(values.size()), false, values};
  array.storage.push_back(0);
  return array;
}

jintArray asJava(FakeIntArray& array) {
  return reinterpret_cast<jintArray>(&array);
}
