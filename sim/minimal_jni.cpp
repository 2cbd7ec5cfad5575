/*
 * Lets natives read a caller's int array through ordinary JNI calls, by way of a function table
 * with three entries and JavaIntArray views passed off as Java arrays.
 */
#include "minimal_jni.h"

namespace {

jsize JNICALL getArrayLength(JNIEnv*, jarray array) {
  return reinterpret_cast<JavaIntArray*>(array)->length;
}

jint* JNICALL getIntArrayElements(JNIEnv*, jintArray array, jboolean* isCopy) {
  if (isCopy != nullptr) *isCopy = JNI_FALSE;
  return reinterpret_cast<JavaIntArray*>(array)->elements;
}

void JNICALL releaseIntArrayElements(JNIEnv*, jintArray, jint*, jint) {}

JNINativeInterface_ makeFunctionTable() {
  // Entries not set below stay null, so a native calling any other JNI function would crash.
  JNINativeInterface_ table{};
  table.GetArrayLength = getArrayLength;
  table.GetIntArrayElements = getIntArrayElements;
  table.ReleaseIntArrayElements = releaseIntArrayElements;
  return table;
}

}  // namespace

JNIEnv* minimalJniEnv() {
  // Static because env keeps a pointer to the table and callers keep a pointer to env.
  static const JNINativeInterface_ table = makeFunctionTable();
  static JNIEnv env{&table};
  return &env;
}

JavaIntArray javaIntArray(jint* samples, jsize count) {
  // Gives an empty array a non-null address to point at.
  static jint noElements[1];
  return JavaIntArray{count, samples != nullptr ? samples : noElements};
}
