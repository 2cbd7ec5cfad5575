// The 64-bit DLL's dependability cases, under 64-bit wine with its helper on the simulated
// board (dist/sim/PIODA.dll beside the helper, QOR_SIM_CSV set), or on a fixture in its place:
//   bridge_cases.exe plays <dll> <csv> [refusing-long-form]
//       a stream plays and ends with 0.0 (from any folder); with refusing-long-form, under a
//       CreateProcess that takes no \\?\ path beyond MAX_PATH (as some do, with an invalid name)
//   bridge_cases.exe idle-death <dll> <csv>     the helper dies between runs: the next
//       native_init starts a new one, returns 0 and prints nothing
//   bridge_cases.exe unload-hung <dll> <csv>    FreeLibrary with the helper hung returns while
//       it is hung, having waited on nothing; the helper, once it goes on, stops the board and
//       ends
//   bridge_cases.exe silent-helper <dll>        a helper silent past the request bound has
//       ended when the native returns, also where its end comes after TerminateProcess has
//       returned; the next native_init starts one, never two
//   bridge_cases.exe init-death <dll> <csv>     with the driver of pioda_ends_once.cpp: a
//       helper that ends at its first driver call, in native_init, is replaced in that call
//   bridge_cases.exe level-during-block <dll>   native_queueLevel answers while another thread's
//       4M-sample block is held in the middle of its sending
//   bridge_cases.exe priority <dll>             the helper takes the JVM's priority class at
//       its start and at each native_init
//   bridge_cases.exe inherit <dll>              the helper inherits none of the JVM's handles;
//       no handle of the bridge is inheritable, during the helper's start nor after; a child
//       started meanwhile receives none
//   bridge_cases.exe probe <dll> <report file>  with the probe PIODA.dll: the helper raises no
//       dialogs and holds the JVM's process with wait access only
// Checks go to standard error, each case ends with its line PASS; exit code 0 when all pass.
#include <windows.h>
#include <winternl.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "bridge_protocol.h"
#include "captured_output.h"
#include "contained_children.h"
#include "import_patch.h"
#include "omegapio_client.h"
#include "processes.h"
#include "recording.h"
#include "stream_steps.h"
#include "watched_waits.h"

namespace {

int failures;

bool report(bool ok, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
  if (!ok) ++failures;
  return ok;
}

int verdict() {
  std::fprintf(stderr, failures == 0 ? "PASS\n" : "FAILED: %d\n", failures);
  return failures == 0 ? 0 : 1;
}

const char* const CaptureFile = "bridge-cases-stdout.txt";
const char* const HelperLost =
    "Error: qoromegapiox86host.exe ended; nothing is queued until the next native_init\n";
// Only a hang lasts this long: what is waited for here takes milliseconds.
constexpr DWORD HangBoundMs = 30000;

DWORD self() { return GetCurrentProcessId(); }

bool load(const char* dll, OmegaPio* pio) { return captureOutput(CaptureFile) && loadOmegaPio(dll, pio); }

bool playsAndStops(const OmegaPio& pio, const char* csv, const std::string& what) {
  queueStream(pio, 31);
  const bool played = report(awaitPlaying(pio, 31), what + ": plays");
  report(cleanupBoard(pio) == 0, what + ": cleanup");
  std::vector<Recorded> recording;
  report(readRecording(csv, &recording) && endsWithZeros(recording, StreamChannels),
         what + ": the recording ends with 0.0 on both channels");
  return played;
}

template <typename F>
bool bind(HMODULE module, const char* native, F* out) {
  const std::string name = std::string("Java_qor_omegapio_OmegaPIO_native_1") + native;
  *out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name.c_str())));
  return *out != nullptr;
}

HMODULE wideLoaded;

// By the wide functions, which take paths beyond MAX_PATH in their \\?\ form.
bool loadWide(const char* dll, OmegaPio* pio) {
  std::wstring path(std::strlen(dll) + 1, L'\0');
  path.resize(MultiByteToWideChar(CP_ACP, 0, dll, -1, &path[0], static_cast<int>(path.size())) - 1);
  HMODULE module = LoadLibraryW(path.c_str());
  if (!report(module != nullptr, "the DLL loads from its folder")) return false;
  wideLoaded = module;
  return captureOutput(CaptureFile) && bind(module, "init", &pio->init) &&
         bind(module, "queueData", &pio->queueData) && bind(module, "queueLevel", &pio->queueLevel) &&
         bind(module, "cleanup", &pio->cleanup);
}

using CreateProcessFunction = BOOL(WINAPI*)(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                                            DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION);
CreateProcessFunction systemCreateProcess;
int refusedLongForms;

BOOL WINAPI createProcessRefusingLongForm(LPCWSTR program, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                                          LPSECURITY_ATTRIBUTES threadAttributes, BOOL inherit, DWORD flags,
                                          LPVOID environment, LPCWSTR folder, LPSTARTUPINFOW startup,
                                          LPPROCESS_INFORMATION info) {
  if (program != nullptr && std::wcsncmp(program, L"\\\\?\\", 4) == 0 && std::wcslen(program) >= MAX_PATH) {
    ++refusedLongForms;
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
  }
  return systemCreateProcess(program, commandLine, processAttributes, threadAttributes, inherit, flags, environment,
                             folder, startup, info);
}

int plays(const char* dll, const char* csv, bool refusingLongForm) {
  OmegaPio pio{};
  if (!loadWide(dll, &pio)) return verdict();
  if (refusingLongForm) {
    systemCreateProcess = reinterpret_cast<CreateProcessFunction>(
        patchImport(wideLoaded, "KERNEL32.dll", "CreateProcessW", reinterpret_cast<void*>(&createProcessRefusingLongForm)));
    if (!report(systemCreateProcess != nullptr, "CreateProcessW taken over")) return verdict();
  }
  report(initBoard(pio, StreamChannels, Unity) == 0, "start");
  if (refusingLongForm) report(refusedLongForms > 0, "the helper's long form was refused");
  playsAndStops(pio, csv, "the stream");
  report(capturedOutput().empty(), "nothing printed");
  return verdict();
}

int idleDeath(const char* dll, const char* csv) {
  OmegaPio pio{};
  if (!load(dll, &pio)) return 2;
  report(initBoard(pio, StreamChannels, Unity) == 0, "start");
  report(cleanupBoard(pio) == 0, "cleanup");
  const DWORD helper = findHelper(self());
  report(helper != 0 && killProcess(helper), "the idle helper killed");
  const double begin = secondsNow();
  report(initBoard(pio, StreamChannels, Unity) == 0, "the next native_init returns 0");
  std::fprintf(stderr, "native_init with a new helper: %.1f ms\n", (secondsNow() - begin) * 1e3);
  const DWORD replaced = findHelper(self());
  report(replaced != 0 && replaced != helper, "with a new helper");
  report(capturedOutput().empty(), "nothing printed");
  playsAndStops(pio, csv, "the new helper");
  return verdict();
}

struct Unload {
  HMODULE module;
  BOOL freed;
  double seconds;
};

DWORD WINAPI unloadModule(void* argument) {
  Unload* unload = static_cast<Unload*>(argument);
  const double begin = secondsNow();
  unload->freed = FreeLibrary(unload->module);
  unload->seconds = secondsNow() - begin;
  return 0;
}

int unloadHung(const char* dll, const char* csv) {
  OmegaPio pio{};
  if (!load(dll, &pio)) return 2;
  report(initBoard(pio, StreamChannels, Unity) == 0, "start");
  queueStream(pio, 35);
  report(awaitPlaying(pio, 35), "playing");
  const DWORD helper = findHelper(self());
  if (!report(helper != 0 && suspendProcess(helper, true), "the helper hung")) return verdict();
  // The loader lock is held in the DLL's unload: it may wait on no other process or thread.
  HMODULE module = GetModuleHandleA(dll);
  if (!report(module != nullptr && watchWaits(module), "the DLL's waits watched")) return verdict();
  countWaits(true);
  Unload unload{module, FALSE, 0};
  HANDLE thread = CreateThread(nullptr, 0, unloadModule, &unload, 0, nullptr);
  const bool returned = WaitForSingleObject(thread, HangBoundMs) == WAIT_OBJECT_0;
  countWaits(false);
  report(returned && unload.freed, "FreeLibrary returns while the helper is hung");
  if (returned) std::fprintf(stderr, "FreeLibrary with the helper hung: %.2f ms\n", unload.seconds * 1e3);
  report(waitsSeen().bounded == 0, "FreeLibrary waits for nothing");
  report(processRuns(helper), "the helper is not killed: it is told to stop");
  suspendProcess(helper, false);
  WaitForSingleObject(thread, INFINITE);  // a FreeLibrary that waited for the helper ends now
  CloseHandle(thread);
  const double resumed = secondsNow();
  while (processRuns(helper) && secondsNow() - resumed < HangBoundMs / 1e3) Sleep(5);
  report(!processRuns(helper), "the helper, going on, ends");
  std::vector<Recorded> recording;
  report(readRecording(csv, &recording) && endsWithZeros(recording, StreamChannels),
         "after 0.0 on both channels");
  report(capturedOutput().empty(), "nothing printed");
  return verdict();
}

// Windows' TerminateProcess begins a process's end and returns; the process ends once its
// threads have left the kernel. Wine's ends it within the call. The DLL is given Windows' way:
// the end comes a while after the call has returned.
using TerminateFunction = BOOL(WINAPI*)(HANDLE, UINT);
TerminateFunction systemTerminate;
constexpr DWORD LateEndMs = 300;

struct LateEnd {
  HANDLE process;
  UINT code;
};

DWORD WINAPI endLater(void* argument) {
  LateEnd* end = static_cast<LateEnd*>(argument);
  Sleep(LateEndMs);
  systemTerminate(end->process, end->code);
  CloseHandle(end->process);
  delete end;
  return 0;
}

BOOL WINAPI terminateLater(HANDLE process, UINT code) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return FALSE;
  }
  HANDLE thread = CreateThread(nullptr, 0, endLater, new LateEnd{copy, code}, 0, nullptr);
  if (thread != nullptr) CloseHandle(thread);
  return thread != nullptr;
}

int silentHelper(const char* dll) {
  OmegaPio pio{};
  if (!load(dll, &pio)) return 2;
  systemTerminate = reinterpret_cast<TerminateFunction>(
      patchImport(GetModuleHandleA(dll), "KERNEL32.dll", "TerminateProcess", reinterpret_cast<void*>(&terminateLater)));
  if (!report(systemTerminate != nullptr, "TerminateProcess taken over")) return verdict();
  report(initBoard(pio, StreamChannels, Unity) == 0, "start");
  const DWORD helper = findHelper(self());
  if (!report(helper != 0 && suspendProcess(helper, true), "the helper hung")) return verdict();
  const double begin = secondsNow();
  report(queueLevel(pio) == 0, "queueLevel gives up and answers 0");
  std::fprintf(stderr, "a request to a hung helper returned after %.1f s\n", secondsNow() - begin);
  report(!processRuns(helper), "the silent helper has ended when the native returns");
  report(capturedOutput() == HelperLost, "its line");
  report(initBoard(pio, StreamChannels, Unity) == 0, "the next native_init starts one");
  report(countHelpers(self()) == 1, "one helper runs, never two");
  report(cleanupBoard(pio) == 0, "cleanup");
  return verdict();
}

int initDeath(const char* dll, const char* csv) {
  char endOnce[MAX_PATH];
  if (GetEnvironmentVariableA("QOR_END_ONCE", endOnce, MAX_PATH) - 1 >= MAX_PATH - 1) return 2;
  OmegaPio pio{};
  if (!load(dll, &pio)) return 2;
  // A helper started before native_init (by the level), which has not called the driver yet.
  report(queueLevel(pio) == 0, "the level before any start");
  const DWORD helper = findHelper(self());
  HANDLE marker = CreateFileA(endOnce, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (!report(helper != 0 && marker != INVALID_HANDLE_VALUE, "a helper, told to end at its first driver call")) {
    return verdict();
  }
  CloseHandle(marker);
  report(initBoard(pio, StreamChannels, Unity) == 0, "native_init returns 0");
  report(GetFileAttributesA(endOnce) == INVALID_FILE_ATTRIBUTES && !processRuns(helper),
         "the first helper ended in the driver");
  const DWORD replaced = findHelper(self());
  report(replaced != 0 && replaced != helper, "a new helper runs");
  report(capturedOutput().empty(), "nothing printed");
  playsAndStops(pio, csv, "the new helper");
  return verdict();
}

// The block's sending held at a known point: a page of its samples that the DLL cannot read
// until this test lets it go. The DLL's read of it stops the sending thread, with the bridge's
// lock held and the block partly sent, in the handler below.
struct BlockHold {
  BYTE* page;
  HANDLE held;    // set by the sending thread when it stops at the page
  HANDLE letGo;   // set by the test when it has had its answer
  volatile LONG lapsed;  // the hold ended by its bound, not by the test
};
BlockHold hold;
// Only a hang lasts this long: a level that waits for the block's lock waits until then.
constexpr DWORD HoldBoundMs = 20000;
constexpr size_t PageBytes = 4096;

LONG CALLBACK stopAtHeldPage(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD& r = *exception->ExceptionRecord;
  if (r.ExceptionCode != EXCEPTION_ACCESS_VIOLATION || r.NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
  BYTE* address = reinterpret_cast<BYTE*>(r.ExceptionInformation[1]);
  if (address < hold.page || address >= hold.page + PageBytes) return EXCEPTION_CONTINUE_SEARCH;
  SetEvent(hold.held);
  if (WaitForSingleObject(hold.letGo, HoldBoundMs) != WAIT_OBJECT_0) InterlockedExchange(&hold.lapsed, 1);
  DWORD old;
  VirtualProtect(hold.page, PageBytes, PAGE_READWRITE, &old);
  return EXCEPTION_CONTINUE_EXECUTION;
}

struct BlockSender {
  const OmegaPio* pio;
  jint* block;
  jsize count;
};

DWORD WINAPI sendBlock(void* argument) {
  BlockSender* sender = static_cast<BlockSender*>(argument);
  queueSamples(*sender->pio, 0, sender->block, sender->count);
  return 0;
}

int levelDuringBlock(const char* dll) {
  OmegaPio pio{};
  if (!load(dll, &pio)) return 2;
  report(initBoard(pio, 1, Unity) == 0, "start");
  constexpr jsize Count = 4 << 20;
  jint* block = static_cast<jint*>(VirtualAlloc(nullptr, Count * sizeof(jint), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (!report(block != nullptr, "a block of 4M samples")) return verdict();
  for (jsize i = 0; i < Count; ++i) block[i] = 5;
  // Ten chunks into the block: its begin and those chunks are the helper's already.
  hold = BlockHold{reinterpret_cast<BYTE*>(block + 10 * BridgeDataCapacity), CreateEventW(nullptr, TRUE, FALSE, nullptr),
                   CreateEventW(nullptr, TRUE, FALSE, nullptr), 0};
  DWORD old;
  VirtualProtect(hold.page, PageBytes, PAGE_NOACCESS, &old);
  void* handler = AddVectoredExceptionHandler(1, stopAtHeldPage);
  BlockSender sender{&pio, block, Count};
  HANDLE thread = CreateThread(nullptr, 0, sendBlock, &sender, 0, nullptr);
  if (report(WaitForSingleObject(hold.held, HoldBoundMs) == WAIT_OBJECT_0, "the block's sending held")) {
    const jint level = queueLevel(pio);
    report(InterlockedCompareExchange(&hold.lapsed, 0, 0) == 0,
           "native_queueLevel answers while the block's sending is held");
    report(level == 0, "with the level before the block is queued, 0");
  }
  SetEvent(hold.letGo);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  RemoveVectoredExceptionHandler(handler);
  report(queueLevel(pio) == 1, "the block counts once its native_queueData has returned");
  report(cleanupBoard(pio) == 0, "cleanup");
  CloseHandle(hold.held);
  CloseHandle(hold.letGo);
  VirtualFree(block, 0, MEM_RELEASE);
  return verdict();
}

DWORD helperPriority() {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, findHelper(self()));
  if (process == nullptr) return 0;
  const DWORD priority = GetPriorityClass(process);
  CloseHandle(process);
  return priority;
}

int priority(const char* dll) {
  OmegaPio pio{};
  if (!load(dll, &pio)) return 2;
  SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
  report(initBoard(pio, 1, Unity) == 0, "start at HIGH");
  report(helperPriority() == HIGH_PRIORITY_CLASS, "the new helper runs at HIGH");
  report(cleanupBoard(pio) == 0, "cleanup");
  SetPriorityClass(GetCurrentProcess(), ABOVE_NORMAL_PRIORITY_CLASS);
  report(initBoard(pio, 1, Unity) == 0, "start at ABOVE_NORMAL");
  report(helperPriority() == ABOVE_NORMAL_PRIORITY_CLASS, "the helper follows at native_init");
  report(cleanupBoard(pio) == 0, "cleanup");
  SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
  return verdict();
}

// ---- handles, by the kernel's type names --------------------------------------------------

struct TypeInformation {
  UNICODE_STRING name;
  BYTE rest[256];
};
using QueryObject = LONG(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);
constexpr int ObjectBasicInformation = 0;
constexpr int ObjectTypeInformation = 2;
// The highest handle value looked at: far above what these small programs open.
constexpr uintptr_t HighestHandle = 4096;

QueryObject queryObject() {
  return reinterpret_cast<QueryObject>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryObject")));
}

bool isBridgeKind(HANDLE h) {
  static const QueryObject query = queryObject();
  TypeInformation type{};
  if (query == nullptr || query(h, ObjectTypeInformation, &type, sizeof type, nullptr) < 0) return false;
  const std::wstring name(type.name.Buffer, type.name.Length / sizeof(wchar_t));
  return name == L"Section" || name == L"Event" || name == L"Process";
}

// This process's handles of the bridge's kinds (a mapping, events, processes) that a child
// would receive: `inheritableOnly` those marked inheritable, else all.
int bridgeKindHandles(bool inheritableOnly) {
  int count = 0;
  for (uintptr_t value = 4; value <= HighestHandle; value += 4) {
    HANDLE h = reinterpret_cast<HANDLE>(value);
    DWORD flags = 0;
    if (!GetHandleInformation(h, &flags)) continue;
    if (inheritableOnly && (flags & HANDLE_FLAG_INHERIT) == 0) continue;
    if (isBridgeKind(h)) ++count;
  }
  return count;
}

std::string ownPath() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

// A child started with handle inheritance, as ProcessBuilder starts one: the handles of the
// bridge's kinds it holds (its exit code).
int childsHandles() {
  std::string command = "\"" + ownPath() + "\" count-handles";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &child)) {
    return -1;
  }
  WaitForSingleObject(child.hProcess, 20000);
  DWORD code = static_cast<DWORD>(-1);
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hProcess);
  CloseHandle(child.hThread);
  return static_cast<int>(code);
}

struct Watch {
  volatile LONG stop;
  int baseline;
  int childrenStarted, childrenWithMore;
  int scans, scansWithInheritable;
};

DWORD WINAPI startChildren(void* argument) {
  Watch* watch = static_cast<Watch*>(argument);
  while (InterlockedCompareExchange(&watch->stop, 0, 0) == 0) {
    const int held = childsHandles();
    ++watch->childrenStarted;
    if (held > watch->baseline) ++watch->childrenWithMore;
  }
  return 0;
}

DWORD WINAPI scanHandles(void* argument) {
  Watch* watch = static_cast<Watch*>(argument);
  while (InterlockedCompareExchange(&watch->stop, 0, 0) == 0) {
    ++watch->scans;
    if (bridgeKindHandles(true) > 0) ++watch->scansWithInheritable;
  }
  return 0;
}

constexpr int InheritRounds = 6;

// A pipe whose write end the JVM made inheritable (a ProcessBuilder's child's output, say):
// once that end is closed here, its reader must see the end, which a helper holding a copy of
// it would withhold for the helper's whole life.
bool helperLeavesPipeAlone(const char* dll) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return false;
  OmegaPio pio{};
  bool ended = false;
  if (load(dll, &pio) && initBoard(pio, 1, Unity) == 0) {
    CloseHandle(writeEnd);
    writeEnd = nullptr;
    DWORD available = 0;
    ended = !PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && GetLastError() == ERROR_BROKEN_PIPE;
    cleanupBoard(pio);
    FreeLibrary(GetModuleHandleA(dll));
  }
  if (writeEnd != nullptr) CloseHandle(writeEnd);
  CloseHandle(readEnd);
  return ended;
}

int inherit(const char* dll) {
  report(helperLeavesPipeAlone(dll), "an inheritable pipe's write end closed after the start: its reader sees the end");
  Watch watch{};
  watch.baseline = childsHandles();
  report(watch.baseline >= 0, "a child counts its handles");
  report(bridgeKindHandles(true) == 0, "nothing inheritable before");
  HANDLE threads[2] = {CreateThread(nullptr, 0, startChildren, &watch, 0, nullptr),
                       CreateThread(nullptr, 0, scanHandles, &watch, 0, nullptr)};
  // Each round a new load, so a new helper's start.
  for (int round = 0; round < InheritRounds; ++round) {
    OmegaPio pio{};
    if (!load(dll, &pio)) return 2;
    report(initBoard(pio, 1, Unity) == 0, "start " + std::to_string(round + 1));
    report(bridgeKindHandles(true) == 0, "nothing inheritable after the start");
    report(cleanupBoard(pio) == 0, "cleanup");
    FreeLibrary(GetModuleHandleA(dll));
  }
  InterlockedExchange(&watch.stop, 1);
  WaitForMultipleObjects(2, threads, TRUE, INFINITE);
  CloseHandle(threads[0]);
  CloseHandle(threads[1]);
  std::fprintf(stderr, "%d starts: %d children started meanwhile (%d with handles of the bridge), "
               "%d scans of this process (%d found one inheritable)\n", InheritRounds,
               watch.childrenStarted, watch.childrenWithMore, watch.scans, watch.scansWithInheritable);
  report(watch.childrenWithMore == 0, "no child received a handle of the bridge");
  report(watch.scansWithInheritable == 0, "no handle of the bridge was ever inheritable");
  return verdict();
}

// ---- what the probe PIODA.dll saw inside the helper ----------------------------------------

constexpr UINT QuietModes = SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX;

int probe(const char* dll, const char* reportFile) {
  SetErrorMode(0);  // a JVM that allows every dialog
  OmegaPio pio{};
  if (!load(dll, &pio)) return 2;
  report(initBoard(pio, 1, Unity) == 2, "the probe's driver init fails: start code 2");
  report(capturedOutput() == "Error: PIODA_DriverInit (OME-PIO-DA8 board missing?)\n", "its line");
  report(GetErrorMode() == 0, "the JVM's error mode is as it was");
  unsigned attachMode = 0, initMode = 0, waitOnly = 0;
  std::vector<unsigned long> beyond;
  FILE* file = std::fopen(reportFile, "r");
  bool read = file != nullptr &&
              std::fscanf(file, "attach %x init %x waitonly %u", &attachMode, &initMode, &waitOnly) == 3;
  unsigned long id = 0;
  while (read && std::fscanf(file, " beyond %lu", &id) == 1) beyond.push_back(id);
  if (file != nullptr) std::fclose(file);
  if (!report(read, "the probe's report")) return verdict();
  std::fprintf(stderr, "error mode while PIODA.dll loads 0x%x, at the driver's init 0x%x; %u process "
               "handle(s) for waiting only, %zu for more\n", attachMode, initMode, waitOnly, beyond.size());
  // Wine gives a child its own error mode, not its creator's: what Windows passes on shows
  // only there.
  if ((attachMode & QuietModes) != QuietModes) {
    std::fprintf(stderr, "(the error mode while PIODA.dll loads is not the creator's here)\n");
  }
  report((initMode & QuietModes) == QuietModes, "no dialog for a fault or a missing file in the helper");
  bool jvmBeyond = false;
  for (unsigned long p : beyond) jvmBeyond = jvmBeyond || p == self();
  report(waitOnly >= 1 && !jvmBeyond, "the JVM's process held with wait access only");
  return verdict();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "count-handles") return bridgeKindHandles(false);
  if (!containChildren()) return 2;
  if (mode == "plays" && argc == 4) return plays(argv[2], argv[3], false);
  if (mode == "plays" && argc == 5 && std::string(argv[4]) == "refusing-long-form") return plays(argv[2], argv[3], true);
  if (mode == "idle-death" && argc == 4) return idleDeath(argv[2], argv[3]);
  if (mode == "unload-hung" && argc == 4) return unloadHung(argv[2], argv[3]);
  if (mode == "silent-helper" && argc == 3) return silentHelper(argv[2]);
  if (mode == "init-death" && argc == 4) return initDeath(argv[2], argv[3]);
  if (mode == "level-during-block" && argc == 3) return levelDuringBlock(argv[2]);
  if (mode == "priority" && argc == 3) return priority(argv[2]);
  if (mode == "inherit" && argc == 3) return inherit(argv[2]);
  if (mode == "probe" && argc == 4) return probe(argv[2], argv[3]);
  std::fprintf(stderr, "usage: bridge_cases.exe <case> <dll> [csv | report file] (see the source)\n");
  return 2;
}
