// The four natives of qor.omegapio.OmegaPIO, on the calling Java thread. Windows exports
// them under their stdcall-decorated names through qoromegapiox86win.def; Linux under their
// plain names, the only symbols left visible (qoromegapiox86win.map).
#include <jni.h>

#include "OutputEngineState.h"
#include "board.h"
#include "channel_queues.h"
#include "queue_samples.h"

#if defined(_WIN32)
#define QOR_NATIVE
#else
#define QOR_NATIVE __attribute__((visibility("default")))
#endif

static_assert(sizeof(jint) == sizeof(int32_t), "a Java int is 32 bits on every target");

extern "C" {

QOR_NATIVE jint JNICALL Java_qor_omegapio_OmegaPIO_native_1init(JNIEnv*, jclass, jint channelCount, jdouble f0,
                                                     jdouble f1, jdouble f2, jdouble f3, jdouble f4,
                                                     jdouble f5, jdouble f6, jdouble f7) {
  const double factors[MaxChannels] = {f0, f1, f2, f3, f4, f5, f6, f7};
  return startBoard(channelCount, factors);
}

QOR_NATIVE void JNICALL Java_qor_omegapio_OmegaPIO_native_1queueData(JNIEnv* env, jclass, jint channel,
                                                          jintArray samples) {
  // Refused calls queue nothing and leave the pacing alone.
  if (channel < 0 || channel >= MaxChannels || samples == nullptr) return;
  const jsize count = env->GetArrayLength(samples);
  if (count < 0) return;
  jint* elements = env->GetIntArrayElements(samples, nullptr);
  if (elements == nullptr) return;  // the VM has an out-of-memory error pending
  queueSamples(channel, reinterpret_cast<const int32_t*>(elements), count);
  // Read only: a copy back would cost a third of the call and overwrite what another Java
  // thread wrote to the array meanwhile.
  env->ReleaseIntArrayElements(samples, elements, JNI_ABORT);
}

QOR_NATIVE jint JNICALL Java_qor_omegapio_OmegaPIO_native_1queueLevel(JNIEnv*, jclass) {
  return queueLength();
}

QOR_NATIVE jint JNICALL Java_qor_omegapio_OmegaPIO_native_1cleanup(JNIEnv*, jclass) {
  return stopBoard();
}

}  // extern "C"
