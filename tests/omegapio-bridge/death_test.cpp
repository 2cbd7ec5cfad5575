// The 64-bit DLL when one side of it dies, and when its helper cannot start, under 64-bit
// wine on the simulated board (dist/sim/PIODA.dll beside the helper, QOR_SIM_CSV set):
//   death_test.exe caller-dies <dll> <csv>    a child process streams through the DLL and is
//       terminated mid-stream: the helper then ends, and the recording, which held the
//       stream's values at the kill, ends with 0.0 on every channel in use
//   death_test.exe helper-dies <dll> <csv>    the helper is terminated mid-stream: the natives
//       return with the documented results without sitting out any bound on the dead helper,
//       and a new start works
//   death_test.exe start-failure <dll> <line> the helper cannot be had: start code 2 and the line
// (death_test.exe stream <dll>: the child of caller-dies.) Exit code 0 when every check passes.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

bool check(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAIL", what);
  if (!ok) ++failures;
  return ok;
}

constexpr jint Channels = StreamChannels;
// What the native results are once the helper is gone (docs/application-developer.md).
constexpr jint CleanupWithoutHelper = -1;
// Only a hang lasts this long: the helper's end after the caller's, which takes milliseconds.
constexpr DWORD HangBoundMs = 30000;

// The child: streams, says so on its standard output, and waits to be terminated.
int stream(const char* dll) {
  OmegaPio pio{};
  if (!loadOmegaPio(dll, &pio) || initBoard(pio, Channels, Unity) != 0) return 1;
  queueStream(pio, 40);
  if (!awaitPlaying(pio, 40)) return 1;
  std::printf("playing\n");
  std::fflush(stdout);
  Sleep(60000);
  return 1;  // never reached: terminated
}

std::string ownPath() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

int callerDies(const char* dll, const char* csv) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd, writeEnd;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return 2;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  std::string command = "\"" + ownPath() + "\" stream \"" + dll + "\"";
  PROCESS_INFORMATION child{};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &child)) {
    return 2;
  }
  CloseHandle(writeEnd);
  char said[32] = {};
  DWORD got = 0;
  ReadFile(readEnd, said, sizeof said - 1, &got, nullptr);
  CloseHandle(readEnd);
  if (!check(std::strncmp(said, "playing", 7) == 0, "the child streams")) return 1;
  const DWORD helperId = findHelper(child.dwProcessId);
  HANDLE helper = helperId != 0 ? OpenProcess(SYNCHRONIZE, FALSE, helperId) : nullptr;
  if (!check(helper != nullptr && processRuns(helperId), "the child's helper runs")) return 1;
  std::vector<Recorded> recording;
  check(!(readRecording(csv, &recording) && endsWithZeros(recording, Channels)),
        "before the kill the recording holds the stream's values, not 0.0");

  // As a crash would: no cleanup, no unload. The recording is read meanwhile only to print when
  // its 0.0 came.
  const double killed = secondsNow();
  TerminateProcess(child.hProcess, 9);
  double zerosSeen = -1;
  bool helperEnded = false;
  while (!helperEnded && secondsNow() - killed < HangBoundMs / 1e3) {
    if (zerosSeen < 0 && readRecording(csv, &recording) && endsWithZeros(recording, Channels)) {
      zerosSeen = secondsNow() - killed;
    }
    helperEnded = WaitForSingleObject(helper, 1) == WAIT_OBJECT_0;
  }
  const double helperGone = secondsNow() - killed;
  CloseHandle(helper);
  if (zerosSeen >= 0) {
    std::printf("recording ends with 0.0 on both channels %.1f ms after the kill\n", zerosSeen * 1e3);
  }
  if (check(helperEnded, "the helper ends after the caller's death")) {
    std::printf("helper gone %.1f ms after the kill\n", helperGone * 1e3);
  }
  check(readRecording(csv, &recording) && endsWithZeros(recording, Channels),
        "then the recording ends with 0.0 on both channels");
  WaitForSingleObject(child.hProcess, 5000);
  CloseHandle(child.hProcess);
  CloseHandle(child.hThread);
  std::printf(failures == 0 ? "PASS\n" : "FAILED: %d\n", failures);
  return failures == 0 ? 0 : 1;
}

const char* const CaptureFile = "death-test-stdout.txt";

// Checks go to standard error while the library's output is captured.
bool report(bool ok, const char* what) {
  std::fprintf(stderr, "%s: %s\n", ok ? "ok" : "FAIL", what);
  if (!ok) ++failures;
  return ok;
}

int helperDies(const char* dll, const char* csv) {
  if (!captureOutput(CaptureFile)) return 2;
  OmegaPio pio{};
  if (!loadOmegaPio(dll, &pio)) return 2;
  report(initBoard(pio, Channels, Unity) == 0, "start");
  queueStream(pio, 35);
  report(awaitPlaying(pio, 35), "playing");
  const DWORD helper = findHelper(GetCurrentProcessId());
  if (!report(helper != 0 && killProcess(helper), "the helper found and killed")) return 1;

  // A native that does not notice the end at once sits out a wait's bound on the dead helper.
  if (!report(watchWaits(GetModuleHandleA(dll)), "the DLL's waits watched")) return 1;
  countWaits(true);
  std::vector<jint> block(100, 7);
  const double begin = secondsNow();
  queueSamples(pio, 0, block.data(), static_cast<jsize>(block.size()));
  report(capturedOutput() ==
             "Error: qoromegapiox86host.exe ended; nothing is queued until the next native_init\n",
         "the helper's end is told once, by the native that found it");
  queueSamples(pio, 1, block.data(), static_cast<jsize>(block.size()));
  report(queueLevel(pio) == 0, "queueLevel answers 0");
  report(cleanupBoard(pio) == CleanupWithoutHelper, "cleanup returns -1");
  const double took = secondsNow() - begin;
  countWaits(false);
  std::fprintf(stderr, "the four natives after the helper's death: %.2f ms\n", took * 1e3);
  const WaitsSeen seen = waitsSeen();
  report(seen.bounded > 0 && seen.timedOut == 0, "none sat out a bound: each wait ended on the helper's end");
  report(capturedOutput().empty(), "nothing more printed");

  // A new start brings a new helper up, and it streams.
  report(initBoard(pio, Channels, Unity) == 0, "a new start works");
  report(findHelper(GetCurrentProcessId()) != helper, "with a new helper");
  queueStream(pio, 31);
  report(awaitPlaying(pio, 31), "the new helper plays");
  report(cleanupBoard(pio) == 0, "cleanup");
  std::vector<Recorded> recording;
  report(readRecording(csv, &recording) && endsWithZeros(recording, Channels),
         "the new run's recording ends with 0.0 on both channels");
  report(capturedOutput().empty(), "nothing printed");
  std::fprintf(stderr, failures == 0 ? "PASS\n" : "FAILED: %d\n", failures);
  return failures == 0 ? 0 : 1;
}

// The file as it is on disk: what a reader outside this process, or after its death, sees.
std::string onDisk(const char* path) {
  std::string text;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return text;
  char buffer[512];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return text;
}

// Windows' C runtime puts a character into a fully buffered stream's buffer, a line feed too;
// wine's writes the buffer out at every line feed. The DLL is given Windows' way.
int __cdecl putInBuffer(int c, FILE* stream) {
  const char ch = static_cast<char>(c);
  return std::fwrite(&ch, 1, 1, stream) == 1 ? c & 0xff : EOF;
}

int startFailure(const char* dll, const char* line) {
  if (!captureOutput(CaptureFile)) return 2;
  // Fully buffered, as a launcher's pipe makes a JVM's standard output.
  static char buffered[1 << 16];
  std::setvbuf(stdout, buffered, _IOFBF, sizeof buffered);
  OmegaPio pio{};
  if (!loadOmegaPio(dll, &pio)) return 2;
  if (patchImport(GetModuleHandleA(dll), "msvcrt.dll", "fputc", reinterpret_cast<void*>(&putInBuffer)) == nullptr) {
    return 2;
  }
  const double begin = secondsNow();
  report(initBoard(pio, Channels, Unity) == 2, "start code 2");
  std::fprintf(stderr, "native_init returned after %.1f ms\n", (secondsNow() - begin) * 1e3);
  // Before this program flushes anything: the DLL's line must not wait in the C runtime's buffer.
  report(onDisk(CaptureFile) == std::string(line) + "\n", "its line, written out at once");
  const std::string printed = capturedOutput();
  std::fprintf(stderr, "printed: %s", printed.c_str());
  report(printed == std::string(line) + "\n", "its line");
  std::vector<jint> block(10, 1);
  queueSamples(pio, 0, block.data(), static_cast<jsize>(block.size()));
  report(queueLevel(pio) == 0, "queueLevel answers 0");
  report(cleanupBoard(pio) == CleanupWithoutHelper, "cleanup returns -1");
  report(initBoard(pio, Channels, Unity) == 2, "each start tries again");
  report(capturedOutput() == printed, "and tells it again");
  std::fprintf(stderr, failures == 0 ? "PASS\n" : "FAILED: %d\n", failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "stream" && !containChildren()) return 2;
  if (mode == "stream" && argc == 3) return stream(argv[2]);
  if (mode == "caller-dies" && argc == 4) return callerDies(argv[2], argv[3]);
  if (mode == "helper-dies" && argc == 4) return helperDies(argv[2], argv[3]);
  if (mode == "start-failure" && argc == 4) return startFailure(argv[2], argv[3]);
  std::fprintf(stderr, "usage: death_test.exe caller-dies|helper-dies <dll> <csv> | start-failure <dll> <line>\n");
  return 2;
}
