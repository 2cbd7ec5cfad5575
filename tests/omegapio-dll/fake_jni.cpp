#include "fake_jni.h"

#include <cstring>

namespace {

FakeJni* current;  // the harness has one JNIEnv

jsize JNICALL getArrayLength(JNIEnv*, jarray array) {
  return reinterpret_cast<FakeIntArray*>(array)->length;
}

jint* JNICALL getIntArrayElements(JNIEnv*, jintArray array, jboolean* isCopy) {
  ++current->gets;
  if (isCopy != nullptr) *isCopy = JNI_FALSE;
  auto* fake = reinterpret_cast<FakeIntArray*>(array);
  return fake->elementsUnavailable ? nullptr : fake->storage.data();
}

void JNICALL releaseIntArrayElements(JNIEnv*, jintArray array, jint* elements, jint mode) {
  ++current->releases;
  auto* fake = reinterpret_cast<FakeIntArray*>(array);
  if (mode != 0 || elements != fake->storage.data()) ++current->badReleases;
}

}  // namespace

void initFakeJni(FakeJni& jni) {
  std::memset(&jni.table, 0, sizeof jni.table);
  jni.table.GetArrayLength = getArrayLength;
  jni.table.GetIntArrayElements = getIntArrayElements;
  jni.table.ReleaseIntArrayElements = releaseIntArrayElements;
  jni.env.functions = &jni.table;
  jni.gets = jni.releases = jni.badReleases = 0;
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
