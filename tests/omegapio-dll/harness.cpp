// Drives the real analog output library through its four exported natives and a JNIEnv of
// our own, against the stand-in PIODA.dll:
// - built in 32 bits, qoromegapiox86win.dll under 32-bit wine, with the stand-in loaded here;
// - built in 64 bits, qoromegapioamd64win.dll under 64-bit wine: the stand-in is loaded by the
//   DLL's 32-bit helper process, and the simulated board's record is shared with it.
// Usage: omegapio_dll_harness.exe [scenario...]   (none: all). Exit code 0 when all pass.
// The library's standard output is captured in a file; this program reports on stderr.
#include <windows.h>

#include <float.h>
#include <io.h>

#include <cinttypes>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "board_sim.h"
#include "captured_output.h"
#include "contained_children.h"
#include "fake_jni.h"

namespace {

// ---- checks -------------------------------------------------------------------------------

int failures;
const char* scenario = "";

bool check(bool ok, const char* what, int line) {
  if (!ok) {
    ++failures;
    std::fprintf(stderr, "FAIL [%s] line %d: %s\n", scenario, line, what);
  }
  return ok;
}

bool checkEq(long long actual, long long expected, const char* what, int line) {
  if (actual == expected) return true;
  ++failures;
  std::fprintf(stderr, "FAIL [%s] line %d: %s is %lld (0x%llx), expected %lld (0x%llx)\n", scenario,
               line, what, actual, actual, expected, expected);
  return false;
}

bool checkText(const std::string& actual, const std::string& expected, int line) {
  if (actual == expected) return true;
  ++failures;
  std::fprintf(stderr, "FAIL [%s] line %d: library output \"%s\", expected \"%s\"\n", scenario, line,
               actual.c_str(), expected.c_str());
  return false;
}

#define CHECK(cond) check((cond), #cond, __LINE__)
#define CHECK_EQ(actual, expected) checkEq((long long)(actual), (long long)(expected), #actual, __LINE__)
#define CHECK_OUTPUT(expected) checkText(capturedOutput(), (expected), __LINE__)

// ---- the library's standard output ---------------------------------------------------------

const char* const CaptureFile = "omegapio-dll-stdout.txt";

// ---- the stand-in driver's control API --------------------------------------------------------

struct Standin {
  decltype(&simReset) reset;
  decltype(&simSetStatus) setStatus;
  decltype(&simSetBoardCount) setBoardCount;
  decltype(&simSetIoBase) setIoBase;
  decltype(&simSetTimerReadyAfter) setTimerReadyAfter;
  decltype(&simSpoilInterruptEvent) spoilInterruptEvent;
  decltype(&simClearCalls) clearCalls;
  decltype(&simCopyCalls) copyCalls;
  decltype(&simGetState) getState;
  decltype(&simRaiseInterrupts) raiseInterrupts;
  decltype(&simHandleOpen) handleOpen;
  decltype(&simDriverProcessSeconds) driverProcessSeconds;
  decltype(&simSetClock) setClock;
  decltype(&simClockReads) clockReads;
  decltype(&simLibraryPauses) libraryPauses;
  decltype(&simSetKernelFault) setKernelFault;
  decltype(&simCreatedEvents) createdEvents;
  decltype(&simCreatedThreadPriority) createdThreadPriority;
  decltype(&simTimeCriticalThreads) timeCriticalThreads;
  decltype(&simHookLibrary) hookLibrary;
};
Standin sim;

template <typename F>
bool bind(HMODULE module, const char* name, F& slot) {
  slot = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  if (slot == nullptr) std::fprintf(stderr, "missing export %s\n", name);
  return slot != nullptr;
}

#if defined(_WIN64)
// The driver calls come from the library's helper process, where the stand-in hooks the
// helper itself; its board record is shared with this process through a mapping of the name
// the helper inherits in its environment.
bool loadStandin() {
  char name[64];
  std::snprintf(name, sizeof name, "qor-standin-%lu", static_cast<unsigned long>(GetCurrentProcessId()));
  if (!SetEnvironmentVariableA("QOR_STANDIN_SHARED", name)) return false;
  sim = Standin{simReset, simSetStatus, simSetBoardCount, simSetIoBase, simSetTimerReadyAfter,
                simSpoilInterruptEvent, simClearCalls, simCopyCalls, simGetState, simRaiseInterrupts,
                simHandleOpen, simDriverProcessSeconds, simSetClock, simClockReads, simLibraryPauses,
                simSetKernelFault, simCreatedEvents, simCreatedThreadPriority, simTimeCriticalThreads,
                nullptr};
  sim.reset();  // creates the shared record before any helper opens it
  return true;
}
#else
// The stand-in is loaded here, beside the library, and bound by name.
bool loadStandin() {
  HMODULE module = LoadLibraryA("PIODA.dll");
  if (module == nullptr) return false;
  return bind(module, "simReset", sim.reset) & bind(module, "simSetStatus", sim.setStatus) &
         bind(module, "simSetBoardCount", sim.setBoardCount) &
         bind(module, "simSetIoBase", sim.setIoBase) &
         bind(module, "simSetTimerReadyAfter", sim.setTimerReadyAfter) &
         bind(module, "simSpoilInterruptEvent", sim.spoilInterruptEvent) &
         bind(module, "simClearCalls", sim.clearCalls) & bind(module, "simCopyCalls", sim.copyCalls) &
         bind(module, "simGetState", sim.getState) &
         bind(module, "simRaiseInterrupts", sim.raiseInterrupts) &
         bind(module, "simHandleOpen", sim.handleOpen) &
         bind(module, "simDriverProcessSeconds", sim.driverProcessSeconds) &
         bind(module, "simSetClock", sim.setClock) & bind(module, "simClockReads", sim.clockReads) &
         bind(module, "simLibraryPauses", sim.libraryPauses) &
         bind(module, "simSetKernelFault", sim.setKernelFault) &
         bind(module, "simCreatedEvents", sim.createdEvents) &
         bind(module, "simCreatedThreadPriority", sim.createdThreadPriority) &
         bind(module, "simTimeCriticalThreads", sim.timeCriticalThreads) &
         bind(module, "simHookLibrary", sim.hookLibrary);
}
#endif

std::vector<SimCall> calls() {
  std::vector<SimCall> all(static_cast<size_t>(sim.copyCalls(nullptr, 0)));
  all.resize(static_cast<size_t>(sim.copyCalls(all.data(), static_cast<int32_t>(all.size()))));
  return all;
}

std::vector<uint32_t> ordinals() {
  std::vector<uint32_t> result;
  for (const SimCall& c : calls()) result.push_back(c.ordinal);
  return result;
}

struct Write {
  uint32_t channel;
  float value;
};

std::vector<Write> writes() {
  std::vector<Write> result;
  for (const SimCall& c : calls())
    if (c.ordinal == SimWriteChannel) result.push_back(Write{c.args[1], c.value});
  return result;
}

SimBoardState boardState() {
  SimBoardState state;
  sim.getState(&state);
  return state;
}

bool sameOrdinals(const std::vector<uint32_t>& actual, const std::vector<uint32_t>& expected, int line) {
  if (actual == expected) return true;
  std::string a, e;
  for (uint32_t o : actual) a += std::to_string(o) + " ";
  for (uint32_t o : expected) e += std::to_string(o) + " ";
  ++failures;
  std::fprintf(stderr, "FAIL [%s] line %d: driver calls [%s], expected [%s]\n", scenario, line,
               a.c_str(), e.c_str());
  return false;
}
#define CHECK_CALLS(...) sameOrdinals(ordinals(), std::vector<uint32_t>(__VA_ARGS__), __LINE__)

uint32_t bitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// In the process that makes the driver calls.
bool handleIsOpen(SimHandle handle) { return sim.handleOpen(handle) != 0; }

// Events the library created since the last call.
std::vector<SimHandle> takeCreatedEvents() {
  SimHandle events[16];
  const int32_t count = sim.createdEvents(events, 16, 1);
  return std::vector<SimHandle>(events, events + (count < 16 ? count : 16));
}

// ---- the library under test ------------------------------------------------------------------

#if defined(_WIN64)
const char* const LibraryFile = "qoromegapioamd64win.dll";
#define NATIVE_NAME(method, bytes) "Java_qor_omegapio_OmegaPIO_native_1" method
#else
const char* const LibraryFile = "qoromegapiox86win.dll";
#define NATIVE_NAME(method, bytes) "_Java_qor_omegapio_OmegaPIO_native_1" method "@" bytes
#endif

typedef jint(JNICALL* InitFn)(JNIEnv*, jclass, jint, jdouble, jdouble, jdouble, jdouble, jdouble,
                              jdouble, jdouble, jdouble);
typedef void(JNICALL* QueueDataFn)(JNIEnv*, jclass, jint, jintArray);
typedef jint(JNICALL* QueueLevelFn)(JNIEnv*, jclass);
typedef jint(JNICALL* CleanupFn)(JNIEnv*, jclass);

struct Library {
  HMODULE module;
  InitFn init;
  QueueDataFn queueData;
  QueueLevelFn queueLevel;
  CleanupFn cleanup;
};
Library library;
FakeJni jni;

// Loads the library afresh (all its state as at load) and puts the stand-in's hooks between
// the engine and the system: here, or in the helper that runs the engine.
bool loadLibrary() {
  library.module = LoadLibraryA(LibraryFile);
  if (!CHECK(library.module != nullptr)) return false;
  bool ok = bind(library.module, NATIVE_NAME("init", "76"), library.init) &
            bind(library.module, NATIVE_NAME("queueData", "16"), library.queueData) &
            bind(library.module, NATIVE_NAME("queueLevel", "8"), library.queueLevel) &
            bind(library.module, NATIVE_NAME("cleanup", "8"), library.cleanup);
#if !defined(_WIN64)
  ok &= CHECK(sim.hookLibrary(library.module) != 0);
#endif
  return CHECK(ok);
}

void unloadLibrary() {
  FreeLibrary(library.module);
  CHECK(GetModuleHandleA(LibraryFile) == nullptr);
  library = Library{};
}

struct Factors {
  double f[8];
};
const Factors Unity = {{1, 1, 1, 1, 1, 1, 1, 1}};

jint start(jint channelCount, const Factors& k = Unity) {
  return library.init(&jni.env, nullptr, channelCount, k.f[0], k.f[1], k.f[2], k.f[3], k.f[4],
                      k.f[5], k.f[6], k.f[7]);
}

jint stop() { return library.cleanup(&jni.env, nullptr); }

jint level() { return library.queueLevel(&jni.env, nullptr); }

void queue(jint channel, const std::vector<jint>& samples) {
  FakeIntArray array = makeArray(samples);
  library.queueData(&jni.env, nullptr, channel, asJava(array));
}

void queueOneSampleBlocks(jint channel, jint first, jint last) {
  for (jint v = first; v <= last; ++v) queue(channel, {v});
}

const uint32_t InterruptTimeoutMs = 30000;
const uint32_t LongRunTimeoutMs = 600000;

bool raise(uint32_t interrupts, bool fast = false) {
  return check(sim.raiseInterrupts(interrupts, fast, fast ? LongRunTimeoutMs : InterruptTimeoutMs),
               "interrupts consumed by the output thread", __LINE__);
}

// Raises `spacing` interrupts and checks that the output step comes exactly at the last:
// nothing written after spacing - 1, `channels` values after spacing.
bool stepAfter(uint32_t spacing, size_t channels, int line) {
  const size_t before = writes().size();
  raise(spacing - 1);
  const bool quiet = checkEq(writes().size() - before, 0, "values written before the step", line);
  raise(1);
  return checkEq(writes().size() - before, channels, "values written at the step", line) && quiet;
}
#define CHECK_STEP_AFTER(spacing, channels) stepAfter((spacing), (channels), __LINE__)

const char* const MessageAlreadyRunning = "Error: Already initialized, call apiCleanup first.\n";

// ---- scenarios ----------------------------------------------------------------------------

void startAndStop() {
  sim.reset();
  sim.setIoBase(0xE000);
  sim.setTimerReadyAfter(3);
  sim.setStatus(SimDriverClose, 0x4321);
  if (!loadLibrary()) return;

  // No run under way: the stop only drains and closes the driver, handing back its status.
  CHECK_EQ(stop(), 0x4321);
  CHECK_CALLS({SimDriverClose});

  sim.clearCalls();
  CHECK_EQ(start(3, Factors{{1, 2, 3, 4, 5, 6, 7, 8}}), 0);
  CHECK_OUTPUT("");
  CHECK_CALLS({SimDriverClose, SimInterruptRemove, SimDriverInit, SimSearchCard,
               SimGetConfigAddressSpace, SimSetTimerCounter, SimReadPortByte, SimIntInstall});
  std::vector<SimCall> c = calls();
  if (c.size() == 8) {
    CHECK(c[3].args[0] != 0);
    CHECK_EQ(c[3].args[1], 0x800400);
    CHECK_EQ(c[4].args[0], 0);
    CHECK(c[5].args[0] == 0 && c[5].args[1] == 0 && c[5].args[2] == 0x36 && c[5].args[3] == 1000);
    CHECK_EQ(c[6].args[0], 0xE007);
    CHECK_EQ(c[6].repeat, 3);
    CHECK(c[7].args[0] == 0 && c[7].args[1] != 0 && c[7].args[2] == 0 && c[7].args[3] == 0);
  }
  SimBoardState state = boardState();
  CHECK(state.driverOpen && state.interruptInstalled && state.timerProgrammed);
  CHECK(handleIsOpen(state.interruptEvent));
  CHECK_EQ(level(), 0);

  // A second start is refused and changes nothing: the running factors stay.
  sim.clearCalls();
  CHECK_EQ(start(2, Factors{{0, 0, 0, 0, 0, 0, 0, 0}}), 1);
  CHECK_OUTPUT(MessageAlreadyRunning);
  CHECK_CALLS({});
  queue(1, {1});
  queue(2, {1});
  queueOneSampleBlocks(0, 1, 31);
  raise(20);
  std::vector<Write> w = writes();
  if (CHECK_EQ(w.size(), 3)) {
    for (uint32_t ch = 0; ch < 3; ++ch) {
      CHECK_EQ(w[ch].channel, ch);
      CHECK(w[ch].value == static_cast<float>(ch + 1));
    }
  }

  // Stop: 0.0 once per channel in use, the interrupt removed, the driver closed last.
  sim.clearCalls();
  CHECK_EQ(stop(), 0x4321);
  CHECK_CALLS({SimWriteChannel, SimWriteChannel, SimWriteChannel, SimInterruptRemove, SimDriverClose});
  w = writes();
  for (uint32_t ch = 0; ch < w.size(); ++ch) CHECK(w[ch].channel == ch && bitsOf(w[ch].value) == 0);
  CHECK(!handleIsOpen(state.interruptEvent));
  CHECK_EQ(level(), 0);
  state = boardState();
  CHECK(!state.driverOpen && !state.interruptInstalled);
  CHECK_EQ(state.spuriousWaits, 0);

  // Of two stops in a row the second only closes the driver.
  sim.clearCalls();
  CHECK_EQ(stop(), 0x4321);
  CHECK_CALLS({SimDriverClose});

  // A negative channel count acts as 0: nothing is written, at the end neither.
  CHECK_EQ(start(-5), 0);
  queueOneSampleBlocks(0, 1, 31);
  sim.clearCalls();
  raise(40);
  CHECK_EQ(writes().size(), 0);
  CHECK_EQ(stop(), 0x4321);
  CHECK_CALLS({SimInterruptRemove, SimDriverClose});
  CHECK_OUTPUT("");
  unloadLibrary();
}

struct FailedStart {
  const char* name;
  jint count;
  void (*arrange)();
  SimKernelFault fault;      // a kernel call made to fail for this start
  jint code;
  const char* message;
  std::vector<uint32_t> calls;
  bool driverOpenAfter;
  bool eventClosedAfter;     // an event was created, and is closed again
};

void failedStarts() {
  const std::vector<uint32_t> upToTimer = {SimDriverClose, SimInterruptRemove, SimDriverInit,
                                           SimSearchCard, SimGetConfigAddressSpace,
                                           SimSetTimerCounter, SimReadPortByte};
  std::vector<uint32_t> upToInstall = upToTimer;
  upToInstall.push_back(SimIntInstall);
  std::vector<uint32_t> rolledBack = upToInstall;
  rolledBack.push_back(SimInterruptRemove);

  const FailedStart cases[] = {
      {"driver init fails", 2, [] { sim.setStatus(SimDriverInit, 3); }, SimNoFault, 2,
       "Error: PIODA_DriverInit (OME-PIO-DA8 board missing?)\n",
       {SimDriverClose, SimInterruptRemove, SimDriverInit}, false, false},
      {"no board found", 2, [] { sim.setBoardCount(0); }, SimNoFault, 3,
       "Error: PIODA_SearchCard (OME-PIO-DA8 board missing?)\n",
       {SimDriverClose, SimInterruptRemove, SimDriverInit, SimSearchCard}, true, false},
      {"configuration query fails", 2, [] { sim.setStatus(SimGetConfigAddressSpace, 0x22); }, SimNoFault,
       4, "Error: PIODA_GetConfigAddressSpace\n",
       {SimDriverClose, SimInterruptRemove, SimDriverInit, SimSearchCard, SimGetConfigAddressSpace},
       true, false},
      {"interrupt install fails, top bit set", 2, [] { sim.setStatus(SimIntInstall, 0x8001); },
       SimNoFault, 5, "Error: PIODA_IntInstall\n", upToInstall, true, true},
      {"too many channels", 9, [] {}, SimNoFault, 7, "Error: Channel count above 8\n", {}, false,
       false},
      {"board timer never ready", 2, [] { sim.setTimerReadyAfter(SimTimerNeverReady); }, SimNoFault,
       8, "Error: Board timer not ready\n", upToTimer, true, false},
      {"event cannot be created", 2, [] {}, SimCreateEventFails, 9, "Error: CreateEventA\n", upToTimer, true,
       false},
      {"thread cannot be created", 2, [] {}, SimCreateThreadFails, 6, "Error: CreateThread\n", rolledBack, true,
       true},
  };

  if (!loadLibrary()) return;
  for (const FailedStart& t : cases) {
    scenario = t.name;
    sim.reset();
    t.arrange();
    takeCreatedEvents();
    sim.setKernelFault(t.fault);
    CHECK_EQ(start(t.count), t.code);
    sim.setKernelFault(SimNoFault);
    const std::vector<SimHandle> createdEvents = takeCreatedEvents();
    CHECK_EQ(createdEvents.size(), t.eventClosedAfter ? 1 : 0);
    for (SimHandle event : createdEvents) CHECK(!handleIsOpen(event));
    CHECK_OUTPUT(t.message);
    CHECK_CALLS(t.calls);
    const SimBoardState state = boardState();
    CHECK_EQ(state.driverOpen, t.driverOpenAfter);
    CHECK_EQ(state.interruptInstalled, 0);
    if (t.eventClosedAfter) CHECK(state.interruptEvent != 0 && !handleIsOpen(state.interruptEvent));
    if (t.code == 8) CHECK(calls().back().repeat > 1 && calls().back().args[0] == 0xD007);

    // Whatever it left behind, the next start goes ahead and clears it first.
    sim.reset();
    CHECK_EQ(start(2), 0);
    CHECK_OUTPUT("");
    CHECK_CALLS(upToInstall);
    CHECK_EQ(stop(), 0);
  }
  unloadLibrary();
}

void holdAndFirstStep() {
  sim.reset();
  if (!loadLibrary()) return;

  // 30 blocks keep the hold: the step at the 20th wait writes nothing.
  CHECK_EQ(start(1), 0);
  queueOneSampleBlocks(0, 1, 30);
  raise(20);
  CHECK_EQ(writes().size(), 0);
  CHECK_EQ(level(), 30);
  // The 31st releases it, and the next step plays the oldest block.
  queue(0, {31});
  CHECK_STEP_AFTER(20, 1);
  CHECK_EQ(level(), 30);
  CHECK(writes().size() == 1 && writes()[0].value == 1.0f);
  CHECK_EQ(stop(), 0);

  // After a start, the first step is the 20th signalled wait. A one-sample block is played
  // and released at one step, an empty block takes a step and writes nothing, and the next
  // block starts at the step after.
  sim.clearCalls();
  CHECK_EQ(start(1), 0);
  queue(0, {1});
  queue(0, {});
  queue(0, {2, 3});
  queueOneSampleBlocks(0, 4, 31);
  CHECK_EQ(level(), 31);
  CHECK_STEP_AFTER(20, 1);
  CHECK_STEP_AFTER(20, 0);
  CHECK_STEP_AFTER(20, 1);
  CHECK_STEP_AFTER(20, 1);
  CHECK_STEP_AFTER(20, 1);
  const std::vector<Write> w = writes();
  const float expected[] = {1, 2, 3, 4};
  if (CHECK_EQ(w.size(), 4))
    for (int i = 0; i < 4; ++i) CHECK(w[i].channel == 0 && w[i].value == expected[i]);
  CHECK_EQ(stop(), 0);
  CHECK_EQ(boardState().spuriousWaits, 0);
  unloadLibrary();
}

void conversion() {
  sim.reset();
  if (!loadLibrary()) return;
  // Sample 3 times this factor is exactly 1 + 2^-24 + 2^-54. Rounded to double that is the
  // tie 1 + 2^-24 (ties to even), which rounds to the float 1.0; held in x87 extended
  // precision it stays above the tie and would round to 1 + 2^-23 (0x3f800001).
  const double tieFactor = 0x1.555556aaaaaabp-2;
  const Factors factors = {{1.0, tieFactor, -2.5, 1e300, 0, 0, 0, 0}};
  const jint samples[4][4] = {
      {0, 16777217, -16777217, 2147483647},
      {3, -3, 1, 0},
      {2, -4, 7, 0},
      {1, -1, 2, 0},
  };
  const uint32_t expected[4][4] = {
      {0x00000000, 0x4b800000, 0xcb800000, 0x4f000000},  // 2^24 + 1 rounds to 2^24
      {0x3f800000, 0xbf800000, 0x3eaaaaab, 0x00000000},  // the tie; the factor itself
      {0xc0a00000, 0x41200000, 0xc18c0000, 0x80000000},  // -5, 10, -17.5, -0
      {0x7f800000, 0xff800000, 0x7f800000, 0x00000000},  // beyond float: infinities
  };
  // The x87 unit at full extended precision, as a MinGW program or a Linux process has it:
  // arithmetic on it would show the double rounding. The library must not use it.
#if !defined(_WIN64)
  _controlfp(_PC_64, _MCW_PC);  // in the helper, its request thread's (the stand-in's clock hook)
#endif
  CHECK_EQ(start(4, factors), 0);
  for (jint ch = 1; ch < 4; ++ch) queue(ch, std::vector<jint>(samples[ch], samples[ch] + 4));
  queue(0, std::vector<jint>(samples[0], samples[0] + 4));
  queueOneSampleBlocks(0, 1, 30);
  raise(80);
  const std::vector<Write> w = writes();
  if (CHECK_EQ(w.size(), 16)) {
    for (int step = 0; step < 4; ++step) {
      for (uint32_t ch = 0; ch < 4; ++ch) {
        const Write& v = w[step * 4 + ch];
        CHECK_EQ(v.channel, ch);
        CHECK_EQ(bitsOf(v.value), expected[ch][step]);
      }
    }
  }
  CHECK_EQ(stop(), 0);
  unloadLibrary();
}

void catchUpAndBadInput() {
  sim.reset();
  if (!loadLibrary()) return;
  const int outstanding = jni.gets - jni.releases;
  CHECK_EQ(start(1), 0);
  // 41 blocks on channel 0: catch-up at level 2, a step every 18 interrupts from the second.
  queueOneSampleBlocks(0, 1, 41);
  CHECK_STEP_AFTER(20, 1);
  CHECK_STEP_AFTER(18, 1);
  raise(18 * 9);
  CHECK_EQ(writes().size(), 11);
  CHECK_EQ(level(), 30);
  // One more block leaves 31: level 1, 19 per step once the countdown is next reloaded.
  queue(0, {100});
  CHECK_STEP_AFTER(18, 1);
  CHECK_STEP_AFTER(19, 1);
  CHECK_EQ(level(), 29);

  // Refused blocks queue nothing and leave the pacing alone: a catch-up update would now
  // find 29 blocks and end catch-up (20 per step).
  queue(-1, {5});
  queue(8, {5});
  library.queueData(&jni.env, nullptr, 0, nullptr);
  FakeIntArray unavailable = makeArray({5, 6});
  unavailable.elementsUnavailable = true;
  library.queueData(&jni.env, nullptr, 0, asJava(unavailable));
  FakeIntArray overflowing = makeArray({5});
  overflowing.length = 0x7fffffff;  // its byte size does not fit in 32 bits
  library.queueData(&jni.env, nullptr, 0, asJava(overflowing));
  FakeIntArray tooLarge = makeArray({5});
  tooLarge.length = 0x3fffffff;  // fits, but no 32-bit process can allocate it
  library.queueData(&jni.env, nullptr, 0, asJava(tooLarge));
  CHECK_EQ(level(), 29);
  CHECK_EQ(jni.nullArrays, 0);
  // Every element pointer handed out is given back; only the unavailable one was not.
  CHECK_EQ(jni.gets - jni.releases, outstanding + 1);
  CHECK_EQ(jni.badReleases, 0);
  CHECK_STEP_AFTER(19, 1);
  CHECK_STEP_AFTER(19, 1);

  // A block that leaves 30 or fewer ends catch-up: back to 20 after the next reload.
  queue(0, {200});
  CHECK_STEP_AFTER(19, 1);
  CHECK_STEP_AFTER(20, 1);
  const std::vector<Write> w = writes();
  for (size_t i = 0; i < w.size(); ++i) CHECK(w[i].value == static_cast<float>(i + 1));
  CHECK_EQ(stop(), 0);
  CHECK_EQ(jni.gets - jni.releases, outstanding + 1);
  CHECK_EQ(boardState().spuriousWaits, 0);
  unloadLibrary();
}

void clockCheck() {
  sim.reset();
  if (!loadLibrary()) return;
  const int64_t t0 = 1700000000;
  sim.setClock(t0);
  const int32_t readsAtStart = sim.clockReads();
  CHECK_EQ(start(1), 0);
  CHECK_EQ(sim.clockReads() - readsAtStart, 1);  // the start notes the time

  // One long block plays a value at every step; 41 blocks keep catch-up on at level 2 (18
  // per step) throughout, since no block is queued later.
  std::vector<jint> ramp(100000);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<jint>(i + 1);
  queue(0, ramp);
  queueOneSampleBlocks(0, 1, 40);

  struct Check {
    int64_t elapsed;
    uint32_t spacingBefore;
    uint32_t dividerAfter;
  };
  const Check checks[] = {
      {114, 18, 21},  // 114 s or less: 21
      {115, 21, 20},  // 115 to 126 s: 20
      {127, 20, 19},  // 127 s or more: 19
      {-5, 19, 21},   // a clock set back is taken as 110 s
  };
  int64_t now = t0;
  uint32_t steps = 0;
  for (const Check& c : checks) {
    // Up to the step before the check, the 24000th since the start or the previous check
    // (of which one step has already been taken). The first step after a start takes 20.
    const bool afterStart = steps == 0;
    const uint32_t stepsToGo = afterStart ? 23999 : 23998;
    raise(afterStart ? 20 + c.spacingBefore * (stepsToGo - 1) : c.spacingBefore * stepsToGo, true);
    steps += stepsToGo;
    CHECK_EQ(writes().size(), steps);
    const int32_t callsBefore = sim.clockReads();
    now += c.elapsed;
    sim.setClock(now);
    raise(c.spacingBefore);  // the check's step
    ++steps;
    CHECK_EQ(sim.clockReads(), callsBefore + 1);
    CHECK_STEP_AFTER(c.dividerAfter, 1);
    ++steps;
    CHECK_EQ(writes().size(), steps);
  }
  const std::vector<Write> w = writes();
  CHECK(!w.empty() && w.back().value == static_cast<float>(steps));
  CHECK_EQ(stop(), 0);
  CHECK_EQ(boardState().spuriousWaits, 0);
  unloadLibrary();
}

// Waits that time out are neither interrupts nor failures: the countdown to the next step
// stands still, and the thread waits again at once without a pause.
void timeOuts() {
  sim.reset();
  if (!loadLibrary()) return;
  CHECK_EQ(start(1), 0);
  queueOneSampleBlocks(0, 1, 31);
  raise(5);
  const int64_t timedOutBefore = boardState().timedOutWaits;
  const int32_t pausesBefore = sim.libraryPauses();
  Sleep(500);
  CHECK(boardState().timedOutWaits - timedOutBefore >= 2);
  CHECK_EQ(sim.libraryPauses() - pausesBefore, 0);
  CHECK_STEP_AFTER(15, 1);
  CHECK_EQ(stop(), 0);
  unloadLibrary();
}

// The stop flag is clear before the output thread exists: a thread that runs first plays.
void threadRunsFirst() {
  sim.reset();
  if (!loadLibrary()) return;
  sim.setKernelFault(SimThreadRunsFirst);
  CHECK_EQ(start(1), 0);
  sim.setKernelFault(SimNoFault);
  if (CHECK(boardState().interruptInstalled)) {
    queueOneSampleBlocks(0, 1, 31);
    CHECK_STEP_AFTER(20, 1);
  }
  CHECK_EQ(stop(), 0);
  unloadLibrary();
}

// A driver that rewrites the event handle at interrupt install leaves every wait failing at
// once: the output thread must pause for the wait's time-out between them, not spin, and
// still end within that bound at a stop.
void failedWaits() {
  sim.reset();
  sim.spoilInterruptEvent(1);
  if (!loadLibrary()) return;
  CHECK_EQ(start(2), 0);
  const SimHandle replaced = boardState().replacedEvent;
  CHECK(replaced != 0 && handleIsOpen(replaced));
  queueOneSampleBlocks(0, 1, 31);

  const int64_t failedBefore = boardState().failedWaits;
  const double processorBefore = sim.driverProcessSeconds();
  Sleep(500);
  const int64_t failed = boardState().failedWaits - failedBefore;
  const double processor = sim.driverProcessSeconds() - processorBefore;
  sim.clearCalls();
  const DWORD stopBegin = GetTickCount();
  CHECK_EQ(stop(), 0);
  const DWORD stopMs = GetTickCount() - stopBegin;
  std::fprintf(stderr, "failed waits in 0.5 s: %lld, process time %.4f s; cleanup %lu ms\n",
               static_cast<long long>(failed), processor, static_cast<unsigned long>(stopMs));
  CHECK(failed >= 2);
  CHECK(failed <= 15);
  CHECK(stopMs < 1000);
  CHECK_CALLS({SimWriteChannel, SimWriteChannel, SimInterruptRemove, SimDriverClose});
  CHECK(!handleIsOpen(replaced));
  unloadLibrary();
}

// The output thread runs at THREAD_PRIORITY_TIME_CRITICAL from the moment native_init returns,
// also when it ran before the start went on, and plays; the caller's thread stays as it was,
// and with a recording on its writer is not raised: the output thread is the one library
// thread at that priority. (Wine reports what was asked for without raising the Linux thread.)
void priority() {
  sim.reset();
  // Set before the load: the 64-bit DLL's helper takes the environment as it starts.
  CHECK(_putenv("QOR_OMEGAPIO_RECORD=priority-recording.csv") == 0);
  if (!loadLibrary()) return;
  const int callerBefore = GetThreadPriority(GetCurrentThread());
  for (int32_t fault : {SimNoFault, SimThreadRunsFirst}) {
    sim.setKernelFault(fault);
    CHECK_EQ(start(1), 0);
    sim.setKernelFault(SimNoFault);
    CHECK_EQ(sim.createdThreadPriority(), THREAD_PRIORITY_TIME_CRITICAL);
    CHECK_EQ(sim.timeCriticalThreads(), 1);
    CHECK_EQ(GetThreadPriority(GetCurrentThread()), callerBefore);
    queueOneSampleBlocks(0, 1, 31);
    CHECK_STEP_AFTER(20, 1);
    CHECK_EQ(stop(), 0);
  }
  unloadLibrary();
  CHECK(_putenv("QOR_OMEGAPIO_RECORD=") == 0);
  CHECK(GetFileAttributesA("priority-recording.csv") != INVALID_FILE_ATTRIBUTES);
}

// The library's lines reach standard output as they are printed, in order with what the
// process writes past the C runtime's buffer, as a JVM's System.out does: a failed start's
// line, a recording's line and a refused start's between lines of the process's own, read
// from the file itself (the runtime's buffer not flushed).
void outputOrder() {
  const char* const path = "C:\\no-such-folder\\recording.csv";
  const std::string setting = std::string("QOR_OMEGAPIO_RECORD=") + path;
  _putenv(setting.c_str());  // before the 64-bit DLL's helper starts: it inherits it
  sim.reset();
  const bool loaded = loadLibrary();
  if (loaded) {
    capturedOutput();  // what earlier scenarios left
    const HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
    const long from = static_cast<long>(GetFileSize(out, nullptr));
    const auto say = [out](const char* line) {
      DWORD written = 0;
      WriteFile(out, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
    };
    say("one\n");
    CHECK_EQ(start(9), 7);
    say("two\n");
    CHECK_EQ(start(1), 0);
    say("three\n");
    CHECK_EQ(start(1), 1);
    say("four\n");
    std::string text;
    if (FILE* f = std::fopen(CaptureFile, "rb")) {
      std::fseek(f, from, SEEK_SET);
      char buffer[512];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
      std::fclose(f);
    }
    checkText(text,
              std::string("one\nError: Channel count above 8\ntwo\nQOR_OMEGAPIO_RECORD: cannot open ") +
                  path + " (No such file or directory); the stream plays without a recording\nthree\n" +
                  MessageAlreadyRunning + "four\n",
              __LINE__);
    CHECK_EQ(stop(), 0);
    capturedOutput();
  }
  _putenv("QOR_OMEGAPIO_RECORD=");
  if (loaded) unloadLibrary();
}

struct Scenario {
  const char* name;
  void (*run)();
};

const Scenario scenarios[] = {
    {"start-stop", startAndStop},     {"failed-starts", failedStarts},
    {"hold", holdAndFirstStep},       {"conversion", conversion},
    {"catch-up", catchUpAndBadInput}, {"clock-check", clockCheck},
    {"failed-wait", failedWaits},     {"time-outs", timeOuts},
    {"thread-first", threadRunsFirst}, {"priority", priority},
    {"output-order", outputOrder},
};

}  // namespace

int main(int argc, char** argv) {
  // The 64-bit DLL's helpers end with this program, whatever happens to it.
  if (!containChildren()) {
    std::fprintf(stderr, "cannot hold the helpers in a job\n");
    return 2;
  }
  if (!loadStandin()) {
    std::fprintf(stderr, "cannot load the stand-in PIODA.dll\n");
    return 2;
  }
  if (!captureOutput(CaptureFile)) {
    std::fprintf(stderr, "cannot redirect stdout\n");
    return 2;
  }
  initFakeJni(jni);
  int ran = 0;
  for (const Scenario& s : scenarios) {
    bool selected = argc < 2;
    for (int i = 1; i < argc; ++i) selected |= std::strcmp(argv[i], s.name) == 0;
    if (!selected) continue;
    const int before = failures;
    scenario = s.name;
    const DWORD begin = GetTickCount();
    s.run();
    ++ran;
    std::fprintf(stderr, "%s %s (%lu ms)\n", failures == before ? "PASS" : "FAIL", s.name,
                 static_cast<unsigned long>(GetTickCount() - begin));
  }
  std::fprintf(stderr, "%d scenario(s), %d failure(s)\n", ran, failures);
  return ran > 0 && failures == 0 ? 0 : 1;
}
