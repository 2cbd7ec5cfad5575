// qoromegapioamd64win.dll: the four natives of qor.omegapio.OmegaPIO for a 64-bit JVM. The
// board's driver is 32-bit, so the engine runs in a 32-bit helper process
// (qoromegapiox86host.exe, beside this DLL) and each native is one request to it, answered
// before the native returns: a block counts in the queue level as soon as its queueData has
// returned, as with the 32-bit DLL. The samples are converted here, straight into the shared
// record, with the factors the helper's engine reports at every init: the helper only copies
// them into a block. Calling Java thread; the natives run one at a time.
#include <jni.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "bridge_protocol.h"
#include "convert_samples.h"
#include "bridge_link.h"
#include "helper_process.h"
#include "start_messages.h"

namespace {

// The start code for a helper that cannot be had: the driver cannot be brought up.
constexpr jint HelperStartCode = 2;
// native_cleanup's result when no helper runs: no driver status is negative.
constexpr jint NoHelperCleanup = -1;
// Starting a 32-bit process can take seconds under emulation on a loaded machine.
constexpr uint32_t HelperStartTimeoutMs = 20000;
// A start takes up to about a second (the board timer's ready bound), a stop about 100 ms.
constexpr uint32_t RequestTimeoutMs = 10000;
// How long native_queueLevel waits for another thread's request before it answers with the
// level the helper gave last: a short request is done by then, a large block is not.
constexpr double LevelWaitSeconds = 0.002;

enum HelperState {
  HelperNeverStarted,  // this load has not needed one yet
  HelperRunning,
  HelperGone,          // it ended or could not be started: only native_init starts one again
};

struct Bridge {
  HelperState state;
  HelperProcess helper;
  // The running helper's engine's factors, as its last init reply gave them (0 in a new
  // helper, as in the 32-bit DLL before its first start).
  double channelScale[MaxChannels];
  // Channel 0's queue length as the helper's last reply gave it: what native_queueLevel
  // answers while another thread's block is in transit. Written under the lock, read without.
  volatile LONG level;
  SRWLOCK lock;  // one request in the shared record at a time, whatever the Java side does
};
Bridge bridge = {HelperNeverStarted, {}, {}, 0, SRWLOCK_INIT};

struct Locked {
  Locked() { AcquireSRWLockExclusive(&bridge.lock); }
  explicit Locked(bool taken) { (void)taken; }  // the lock taken already
  ~Locked() { ReleaseSRWLockExclusive(&bridge.lock); }
};

// Each line goes out at once: in order with the JVM's own output when standard output is a
// file, and not lost when the JVM is killed afterwards.
void reportLine(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stdout, format, arguments);
  va_end(arguments);
  std::fflush(stdout);
}

void setLevel(LONG level) { InterlockedExchange(&bridge.level, level); }

BridgeShared* shared() { return bridge.helper.link.shared; }

void reportStartFailure(const HelperStartResult& r, const std::wstring& program) {
  const unsigned long detail = r.detail;
  switch (r.start) {
    case HelperStarted: break;
    case HelperMissing:
      reportLine("Error: qoromegapiox86host.exe not found beside qoromegapioamd64win.dll\n");
      break;
    case HelperNotStarted:
      reportLine("Error: qoromegapiox86host.exe could not be started (Windows error %lu)\n", detail);
      break;
    case HelperNoDriver:
      switch (findDriver(program)) {
        case DriverBeside:
          reportLine("Error: PIODA.dll or a DLL it needs could not be loaded "
                     "(PIODA.dll found beside qoromegapiox86host.exe)\n");
          break;
        case DriverOnSearchPath:
          reportLine("Error: PIODA.dll or a DLL it needs could not be loaded "
                     "(PIODA.dll found on the search path)\n");
          break;
        case DriverNowhere:
          reportLine("Error: PIODA.dll not found beside qoromegapiox86host.exe nor on the search path\n");
          break;
      }
      break;
    case HelperOtherBuild:
      if (r.answered) {
        reportLine("Error: qoromegapiox86host.exe is of another build (it answered 0x%08lx, expected 0x%08lx)\n",
                   detail, static_cast<unsigned long>(BridgeMagic));
      } else {
        reportLine("Error: qoromegapiox86host.exe is of another build (it refused the start, exit code 0x%08lx)\n",
                   detail);
      }
      break;
    case HelperEndedAtStart:
      reportLine("Error: qoromegapiox86host.exe ended while starting (exit code 0x%08lx)\n", detail);
      break;
    case HelperSilent:
      reportLine("Error: qoromegapiox86host.exe did not answer\n");
      break;
    case HelperUnended:
      reportLine("Error: qoromegapiox86host.exe (process %lu) could not be ended; no new one is started "
                 "while it may hold the board\n", detail);
      break;
  }
}

bool startNewHelper() {
  const std::wstring program = helperPathBesideThisModule();
  const HelperStartResult started = startHelper(program, HelperStartTimeoutMs, &bridge.helper);
  setLevel(0);
  if (started.start == HelperStarted) {
    bridge.state = HelperRunning;
    for (double& scale : bridge.channelScale) scale = 0.0;
    return true;
  }
  reportStartFailure(started, program);
  bridge.state = HelperGone;
  return false;
}

// A helper to send to: the running one, or a new one when this load never had one (so that
// natives called before the first start behave as in the 32-bit DLL). Once one has ended,
// only native_init starts another.
bool haveHelper() {
  if (bridge.state == HelperRunning) return true;
  if (bridge.state == HelperNeverStarted) return startNewHelper();
  return false;
}

void reportHelperLost() {
  reportLine("Error: qoromegapiox86host.exe ended; nothing is queued until the next native_init\n");
}

// The lines the helper's engine printed while serving the request just answered.
void reportHelperLines() {
  if (shared()->line[0] == '\0') return;
  // The helper writes the lines whole and ends them; the bound guards against a corrupt record.
  char lines[BridgeLineCapacity];
  std::memcpy(lines, shared()->line, sizeof lines);
  lines[sizeof lines - 1] = '\0';
  reportLine("%s", lines);
}

// One request, answered; a helper that ended or went silent is given up, once, with a line.
bool call() {
  if (callHelper(&bridge.helper, RequestTimeoutMs) == HelperAnswered) {
    if (shared()->request.op != BridgeQueue) setLevel(shared()->level);
    reportHelperLines();
    return true;
  }
  reportHelperLost();
  setLevel(0);
  bridge.state = HelperGone;
  return false;
}

// A block in chunks: begun first, so that the helper refuses one it cannot hold before any
// sample is read from the array.
void sendInChunks(jint channel, const jint* elements, jsize count) {
  shared()->request.op = BridgeBlockBegin;
  shared()->request.channel = channel;
  shared()->request.count = count;
  if (!call() || shared()->status != BridgeDone) return;
  for (jsize offset = 0; offset < count; offset += BridgeDataCapacity) {
    const jsize chunk = count - offset < BridgeDataCapacity ? count - offset : BridgeDataCapacity;
    shared()->request.op = BridgeBlockChunk;
    shared()->request.offset = offset;
    shared()->request.count = chunk;
    convertSamples(bridge.channelScale[channel], reinterpret_cast<const int32_t*>(elements) + offset,
                   chunk, shared()->data);
    if (!call() || shared()->status != BridgeDone) return;
  }
}

// The init request to the running helper. A helper that died while idle (its process ended,
// or it ended before its answer) is replaced within the same native_init, once.
bool sendInit(jint channelCount, const double factors[MaxChannels], bool fresh) {
  matchPriority(bridge.helper);
  shared()->request.op = BridgeInit;
  shared()->request.channelCount = channelCount;
  for (int k = 0; k < MaxChannels; ++k) shared()->request.factors[k] = factors[k];
  const HelperCall called = callHelper(&bridge.helper, RequestTimeoutMs);
  if (called == HelperAnswered) {
    setLevel(shared()->level);
    return true;
  }
  bridge.state = HelperGone;
  setLevel(0);
  if (called == HelperEnded && !fresh) {
    return startNewHelper() && sendInit(channelCount, factors, true);
  }
  reportHelperLost();
  return false;
}

}  // namespace

static_assert(sizeof(jint) == sizeof(int32_t), "a Java int is 32 bits");

extern "C" {

JNIEXPORT jint JNICALL Java_qor_omegapio_OmegaPIO_native_1init(JNIEnv*, jclass, jint channelCount,
                                                              jdouble f0, jdouble f1, jdouble f2,
                                                              jdouble f3, jdouble f4, jdouble f5,
                                                              jdouble f6, jdouble f7) {
  Locked locked;
  bool fresh = false;
  if (bridge.state == HelperRunning && helperHasEnded(bridge.helper)) {
    releaseHelper(&bridge.helper);  // it died since the last native: this call starts a new one
    bridge.state = HelperGone;
  }
  if (bridge.state != HelperRunning) {
    if (!startNewHelper()) return HelperStartCode;
    fresh = true;
  }
  const double factors[MaxChannels] = {f0, f1, f2, f3, f4, f5, f6, f7};
  if (!sendInit(channelCount, factors, fresh)) return HelperStartCode;
  for (int k = 0; k < MaxChannels; ++k) bridge.channelScale[k] = shared()->channelScale[k];
  reportHelperLines();
  const jint code = shared()->result;
  if (code != 0) reportLine(startFailureMessage(code));
  return code;
}

JNIEXPORT void JNICALL Java_qor_omegapio_OmegaPIO_native_1queueData(JNIEnv* env, jclass,
                                                                   jint channel, jintArray samples) {
  // Refused calls queue nothing and leave the pacing alone, as in the 32-bit DLL.
  if (channel < 0 || channel >= MaxChannels || samples == nullptr) return;
  const jsize count = env->GetArrayLength(samples);
  if (count < 0) return;
  Locked locked;
  if (!haveHelper()) return;
  jint* elements = env->GetIntArrayElements(samples, nullptr);
  if (elements == nullptr) return;  // the VM has an out-of-memory error pending
  if (count <= BridgeDataCapacity) {
    shared()->request.op = BridgeQueue;
    shared()->request.channel = channel;
    shared()->request.count = count;
    convertSamples(bridge.channelScale[channel], reinterpret_cast<const int32_t*>(elements), count,
                   shared()->data);
    call();
  } else {
    sendInChunks(channel, elements, count);
  }
  env->ReleaseIntArrayElements(samples, elements, JNI_ABORT);
}

JNIEXPORT jint JNICALL Java_qor_omegapio_OmegaPIO_native_1queueLevel(JNIEnv*, jclass) {
  // Not held up behind another thread's block: after a short wait, the level of the helper's
  // last reply (each chunk of a block brings a new one).
  const double waitEnd = bridgeSeconds() + LevelWaitSeconds;
  while (!TryAcquireSRWLockExclusive(&bridge.lock)) {
    if (bridgeSeconds() > waitEnd) return InterlockedCompareExchange(&bridge.level, 0, 0);
    SwitchToThread();
  }
  Locked locked(true);
  if (!haveHelper()) return 0;
  shared()->request.op = BridgeQueueLevel;
  return call() ? shared()->result : 0;
}

JNIEXPORT jint JNICALL Java_qor_omegapio_OmegaPIO_native_1cleanup(JNIEnv*, jclass) {
  Locked locked;
  if (!haveHelper()) return NoHelperCleanup;
  shared()->request.op = BridgeCleanup;
  return call() ? shared()->result : NoHelperCleanup;
}

// Unloaded by FreeLibrary: the helper is told to stop the board and end, and nothing is
// waited for (the loader lock is held here). At the process's end (`reserved` set) nothing is
// done: the helper sees this process end and does the same.
BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(module);
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    tellHelperToEnd(&bridge.helper);
    bridge.state = HelperNeverStarted;
  }
  return TRUE;
}

}  // extern "C"
