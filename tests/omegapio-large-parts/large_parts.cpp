// Usage: omegapio_large_parts long|short
// The library's recording code (recording.cpp, recording_files.cpp, built as the library builds
// them) driven at full speed on eight channels, in the environment's recording with its limits
// (QOR_OMEGAPIO_RECORD, _PART_MB, _MAX_MB). The main thread is the output thread: each step
// records the step's number on every channel, so that a reader sees any gap.
//   long   parts 1 and 2 grow by holes (growPart) to 1 MB short of 2 GB, of 4 GB and of the
//          part's size, the writer writing on across each; part 3 to 1 MB short of 2 GB, and
//          the run stops once the writer is 256 KB past it.
//   short  a few thousand steps, no holes: a restart that keeps and removes what it finds.
#include <atomic>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "recording.h"

namespace {

constexpr uint64_t Margin = 1ull << 20;
constexpr uint64_t PastLastHole = 256ull << 10;
constexpr uint64_t TwoGigabytes = 1ull << 31;
constexpr uint64_t FourGigabytes = 1ull << 32;
constexpr int Channels = 8;
constexpr uint32_t GiveUpMs = 180000;
constexpr uint32_t PauseMs = 1100;

// Between the output thread (main) and the writer thread (growPart).
std::atomic<bool> growing{false};
std::atomic<bool> finished{false};
std::atomic<bool> growFailed{false};
std::atomic<uint32_t> part{1};
uint64_t lastWritten = 0;

// Grows the file to `size`: a hole, not bytes on disk.
bool growTo(int fd, uint64_t size) {
#ifdef _WIN32
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(size);
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
#else
  return ftruncate(fd, static_cast<off_t>(size)) == 0 &&
         lseek(fd, 0, SEEK_END) == static_cast<off_t>(size);
#endif
}

}  // namespace

// The recording's writer thread, after each flush.
uint64_t growPart(int fd, uint64_t written, uint64_t partBytes) {
  if (!growing.load()) return 0;
  if (written < lastWritten) part.fetch_add(1);  // a new part
  lastWritten = written;
  const uint64_t targets[] = {TwoGigabytes, FourGigabytes, partBytes};
  const size_t targetCount = part.load() < 3 ? 3 : 1;
  uint64_t next = 0;
  for (size_t i = 0; i < targetCount; ++i) {
    if (targets[i] > written && (next == 0 || targets[i] < next)) next = targets[i];
  }
  if (next == 0) {
    if (written >= TwoGigabytes + PastLastHole) finished.store(true);
    return 0;
  }
  if (next - written <= Margin) return 0;
  if (!growTo(fd, next - Margin)) {
    fprintf(stderr, "large parts: cannot grow part %u to %llu bytes\n", part.load(),
            static_cast<unsigned long long>(next - Margin));
    growFailed.store(true);
    finished.store(true);
    return 0;
  }
  lastWritten = next - Margin;
  return next - Margin - written;
}

int main(int argc, char** argv) {
  const bool isLong = argc == 2 && strcmp(argv[1], "long") == 0;
  if (argc != 2 || (!isLong && strcmp(argv[1], "short") != 0)) {
    fprintf(stderr, "usage: omegapio_large_parts long|short\n");
    return 2;
  }
  growing.store(isLong);
  recordingStartFromEnvironment(Channels);
  if (!recordingOn) {
    fprintf(stderr, "large parts: no recording: %s\n", recordingStartLine());
    return 1;
  }
  const uint32_t begun = platformMilliseconds();
  uint32_t step = 0, pausedIn = 0;
  // A step's number is exact in a float up to 2^24.
  for (; step < (1u << 24); ++step) {
    if (isLong ? finished.load() : step == 4096) break;
    if (platformMilliseconds() - begun > GiveUpMs) {
      fprintf(stderr, "large parts: not done after %u ms\n", GiveUpMs);
      recordingStop();
      return 1;
    }
    // More than a second in every part of a long run: the span a #removed line gives of a
    // part (whole seconds) then tells its last line from its first.
    if (isLong && pausedIn != part.load()) {
      pausedIn = part.load();
      platformSleep(PauseMs);
    }
    recordWait(WaitSignalled);
    for (int c = 0; c < Channels; ++c) recordValue(c, static_cast<float>(step));
    // About 300 000 records a second: what the writer empties in time, mostly.
    if (step % 128 == 127) platformSleep(3);
  }
  recordStopping();
  recordingStop();
  if (growFailed.load()) return 1;
  printf("large parts: %s run of %u steps\n", argv[1], step);
  return 0;
}
