// Plays the 64-bit DLL's side of the shared record with requests out of bounds, against the
// real helper on the simulated board (dist/sim/PIODA.dll beside it, QOR_SIM_CSV set): each is
// refused as corrupt, stops the stream (0.0 on every channel in use), and leaves the helper
// serving; a block sent in chunks comes out whole, value for value; a block begun again and
// again leaves nothing behind; and many thousand round trips, paced to meet either side
// spinning or asleep, each wake their caller (a lost wake-up leaves it asleep until its
// bound, where it finds the reply).
// Usage: bad_requests.exe <qoromegapiox86host.exe> <csv>. Exit code 0 when every check passes.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "contained_children.h"
#include "helper_process.h"
#include "recording.h"
#include "watched_waits.h"

namespace {

int failures;

bool check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
  if (!ok) ++failures;
  return ok;
}

constexpr uint32_t TimeoutMs = 10000;
constexpr int32_t Channels = 2;

HelperProcess helper;

// While set, the caller's side of the signalling pauses between its spin and raising its
// sleeping flag: a reply that comes then finds the flag down and signals nothing, and only the
// caller's check after raising the flag sees it.
bool pauseInWindow;

}  // namespace

void pauseInBridgeWindow() {
  if (pauseInWindow) Sleep(200);
}

namespace {

BridgeShared* shared() { return helper.link.shared; }

bool send(int32_t op, int32_t channel = 0, int32_t count = 0, int32_t offset = 0) {
  shared()->request.op = op;
  shared()->request.channel = channel;
  shared()->request.count = count;
  shared()->request.offset = offset;
  return callHelper(&helper, TimeoutMs) == HelperAnswered;
}

bool helperRuns() { return WaitForSingleObject(helper.process, 0) == WAIT_TIMEOUT; }

int32_t start(int32_t channels = Channels) {
  shared()->request.channelCount = channels;
  for (double& f : shared()->request.factors) f = 1.0;
  return send(BridgeInit) ? shared()->result : -1;
}

// 35 blocks of nonzero samples per channel: the hold is released; zeros come only at stops.
void queueStream() {
  for (int b = 0; b < 35; ++b) {
    for (int32_t c = 0; c < Channels; ++c) {
      for (int i = 0; i < 10; ++i) shared()->data[i] = 1 + i + 100 * b;
      send(BridgeQueue, c, 10);
    }
  }
}

int32_t level() { return send(BridgeQueueLevel) ? shared()->result : -1; }

struct BadRequest {
  const char* name;
  int32_t beginCount;  // a BridgeBlockBegin of this many samples first, or -1
  int32_t op;
  int32_t channel;
  int32_t count;
  int32_t offset;
  bool spoilMagic;
};

const BadRequest badRequests[] = {
    {"a count beyond the data area", -1, BridgeQueue, 0, BridgeDataCapacity + 1, 0, false},
    {"a negative count", -1, BridgeQueue, 0, -1, 0, false},
    {"channel 8", -1, BridgeQueue, 8, 10, 0, false},
    {"a negative channel", -1, BridgeBlockBegin, -1, 10, 0, false},
    {"a chunk whose offset and count overflow", 100, BridgeBlockChunk, 0, 0x20, 0x7FFFFFF0, false},
    {"a chunk beyond its block", 100, BridgeBlockChunk, 0, 101, 0, false},
    {"a chunk out of order", 100, BridgeBlockChunk, 0, 10, 50, false},
    {"a chunk with no block begun", -1, BridgeBlockChunk, 0, 10, 0, false},
    {"an unknown request", -1, 99, 0, 0, 0, false},
    {"a record of another layout", -1, BridgeQueueLevel, 0, 0, 0, true},
};

// Whether the program's image says it may use addresses above 2 GB (4 GB under a 64-bit Windows).
bool largeAddressAware(const char* program) {
  FILE* file = std::fopen(program, "rb");
  if (file == nullptr) return false;
  IMAGE_DOS_HEADER dos{};
  IMAGE_NT_HEADERS32 nt{};
  const bool read = std::fread(&dos, sizeof dos, 1, file) == 1 && std::fseek(file, dos.e_lfanew, SEEK_SET) == 0 &&
                    std::fread(&nt, sizeof nt, 1, file) == 1;
  std::fclose(file);
  return read && nt.Signature == IMAGE_NT_SIGNATURE &&
         (nt.FileHeader.Characteristics & IMAGE_FILE_LARGE_ADDRESS_AWARE) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bad_requests.exe <qoromegapiox86host.exe> <csv>\n");
    return 2;
  }
  if (!containChildren()) return 2;
  check(largeAddressAware(argv[1]), "the helper is large-address-aware");
  wchar_t program[MAX_PATH];
  MultiByteToWideChar(CP_ACP, 0, argv[1], -1, program, MAX_PATH);
  DWORD exitCode = 0;
  if (!check(startHelper(program, 20000, &helper).start == HelperStarted, "the helper starts")) {
    return 1;
  }

  for (const BadRequest& bad : badRequests) {
    check(start() == 0, std::string("start before ") + bad.name);
    queueStream();
    if (bad.beginCount >= 0) {
      check(send(BridgeBlockBegin, 0, bad.beginCount) && shared()->status == BridgeDone, "a block begun");
    }
    if (bad.spoilMagic) shared()->magic = 0;
    const bool answered = send(bad.op, bad.channel, bad.count, bad.offset);
    shared()->magic = BridgeMagic;
    check(answered && shared()->status == BridgeCorrupt, std::string(bad.name) + ": refused as corrupt");
    check(helperRuns(), std::string(bad.name) + ": the helper still runs");
    check(level() == 0, std::string(bad.name) + ": the stream stopped and drained");
  }

  // A block too large for one request arrives in chunks and is queued whole; one the helper
  // cannot allocate is refused without stopping anything.
  check(start() == 0, "start");
  const int32_t large = 2 * BridgeDataCapacity + 5;
  check(send(BridgeBlockBegin, 0, 0x3FFFFFFF) && shared()->status == BridgeNotQueued,
        "a block beyond the helper's memory is not queued");
  check(send(BridgeBlockBegin, 0, large) && shared()->status == BridgeDone, "a large block begun");
  for (int32_t offset = 0; offset < large; offset += BridgeDataCapacity) {
    const int32_t count = large - offset < BridgeDataCapacity ? large - offset : BridgeDataCapacity;
    for (int32_t i = 0; i < count; ++i) shared()->data[i] = offset + i;
    check(send(BridgeBlockChunk, 0, count, offset) && shared()->status == BridgeDone, "a chunk");
  }
  check(level() == 1, "the chunks make one block");
  check(send(BridgeCleanup), "stop");

  // A block begun and never finished is given up by the next begin: blocks of 512 MB, more
  // than the helper's address space holds at once.
  check(start() == 0, "start");
  int begun = 0;
  for (int k = 0; k < 12; ++k) {
    if (send(BridgeBlockBegin, 0, 128 << 20) && shared()->status == BridgeDone) ++begun;
  }
  check(begun == 12, "12 blocks of 512 MB begun one after another (" + std::to_string(begun) + ")");

  // Chunks of a block that plays: its values as sent, in order, across the chunks' seams. On
  // channel 0 alone, whose 31 blocks of one sample first release the hold.
  check(send(BridgeCleanup) && start(1) == 0, "start on one channel");
  for (int b = 0; b < 31; ++b) {
    shared()->data[0] = 1000 + b;
    send(BridgeQueue, 0, 1);
  }
  constexpr int32_t ChunkedCount = 70;
  check(send(BridgeBlockBegin, 0, ChunkedCount) && shared()->status == BridgeDone, "a block of 70 begun");
  for (int32_t offset = 0; offset < ChunkedCount; offset += 30) {
    const int32_t count = ChunkedCount - offset < 30 ? ChunkedCount - offset : 30;
    for (int32_t i = 0; i < count; ++i) shared()->data[i] = static_cast<float>(offset + i + 1);
    check(send(BridgeBlockChunk, 0, count, offset) && shared()->status == BridgeDone, "a chunk of it");
  }
  // Until the chunked block, the last one queued, has played its last value (a hang guard).
  std::vector<Recorded> played;
  const DWORD playing = GetTickCount();
  while (!(readRecording(argv[2], &played) && !played.empty() && played.back().value == "70") &&
         GetTickCount() - playing < 30000) {
    Sleep(20);
  }
  check(send(BridgeCleanup), "stop");
  check(readRecording(argv[2], &played), "the recording");
  std::string values;
  for (const Recorded& r : played) {
    if (r.channel == 0 && r.value != "0" && r.value.size() < 3) values += r.value + " ";
  }
  std::string sent;
  for (int32_t v = 1; v <= ChunkedCount; ++v) sent += std::to_string(v) + " ";
  check(values.size() >= sent.size() && values.compare(values.size() - sent.size(), sent.size(), sent) == 0,
        "the chunked block plays 1 to 70 in order");

  // Round trips, paced: back to back (both spinning), within and past a spin's length, and
  // after a sleep (the helper asleep on its event).
  constexpr int Rounds = 20000;
  // This program's own copy of the caller's side: its waits watched from here on.
  check(watchWaits(GetModuleHandleA(nullptr)), "the caller's waits watched");
  countWaits(true);
  double slowest = 0;
  int slow = 0;
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  for (int round = 0; round < Rounds; ++round) {
    if (round % 4 == 1 || round % 4 == 2) {
      // A pause within either side's spin (50 us), or past it (400 us: the helper asleep).
      LARGE_INTEGER now, until;
      QueryPerformanceCounter(&until);
      until.QuadPart += frequency.QuadPart * (round % 4 == 1 ? 50 : 400) / 1000000;
      do {
        YieldProcessor();
        QueryPerformanceCounter(&now);
      } while (now.QuadPart < until.QuadPart);
    } else if (round % 40 == 3) {
      Sleep(1);
    }
    LARGE_INTEGER before, after;
    QueryPerformanceCounter(&before);
    const bool answered = send(BridgeQueueLevel);
    QueryPerformanceCounter(&after);
    const double seconds = static_cast<double>(after.QuadPart - before.QuadPart) / frequency.QuadPart;
    if (!answered) {
      check(false, "round trip " + std::to_string(round) + " answered");
      break;
    }
    if (seconds > slowest) slowest = seconds;
    if (seconds > 0.05) ++slow;
  }
  std::printf("%d round trips: the slowest %.2f ms, %d over 50 ms\n", Rounds, slowest * 1e3, slow);
  check(waitsSeen().timedOut == 0, "every round trip's reply woke its caller: none found only at the bound");
  // Starts and stops take longer than the caller's spin: their replies land in the pause.
  countWaits(true);
  pauseInWindow = true;
  const DWORD paused = GetTickCount();
  for (int k = 0; k < 3; ++k) {
    check(start(1) == 0 && send(BridgeCleanup), "a start and a stop with the caller paused before it sleeps");
  }
  pauseInWindow = false;
  const DWORD pausedMs = GetTickCount() - paused;
  countWaits(false);
  std::printf("3 starts and stops with the pause: %lu ms\n", static_cast<unsigned long>(pausedMs));
  check(waitsSeen().timedOut == 0, "no reply lost to the pause: each woke its caller");
  check(send(BridgeQuit), "quit");
  check(WaitForSingleObject(helper.process, 30000) == WAIT_OBJECT_0, "the helper ends");
  GetExitCodeProcess(helper.process, &exitCode);
  check(exitCode == HelperExitDone, "with its own exit code");
  endHelper(&helper, 0);

  // Every bad request stopped the stream: one 0.0 per channel in use for each.
  std::vector<Recorded> recording;
  check(readRecording(argv[2], &recording), "the recording");
  int zeros[Channels] = {};
  for (const Recorded& r : recording) {
    if (r.channel < Channels && r.value == "0") ++zeros[r.channel];
  }
  // Each bad request's stop, the one after the chunks, the one after the 512 MB blocks, and on
  // channel 0 the one after the chunked block and the three with the pause.
  for (int c = 0; c < Channels; ++c) {
    const int expected = static_cast<int>(sizeof badRequests / sizeof badRequests[0]) + 2 + (c == 0 ? 4 : 0);
    check(zeros[c] == expected, "channel " + std::to_string(c) + ": 0.0 at every stop (" +
                                    std::to_string(zeros[c]) + ")");
  }
  std::printf(failures == 0 ? "PASS\n" : "FAILED: %d\n", failures);
  return failures == 0 ? 0 : 1;
}
