// The opt-in recording: the output thread's ring of records and the writer thread that turns
// them into lines of the file. The ring has one producer, the output thread (the Java caller's
// thread before it exists), and one consumer, the writer; each side moves only its own count.
#include "recording.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---- The file, through the C runtime's unbuffered I/O: no stream lock that a process ending
// in the middle of a write could leave taken for the runtime's own flush at exit. Binary on
// Windows, so that the file holds the lines as formatted, as on Linux.
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#define QOR_OPEN_FLAGS (_O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY)
#define QOR_APPEND_FLAGS (_O_WRONLY | _O_APPEND | _O_BINARY)
#define QOR_OPEN_MODE (_S_IREAD | _S_IWRITE)
#define qorOpen _open
#define qorWrite(fd, data, size) _write(fd, data, static_cast<unsigned>(size))
#define qorClose _close
#define qorTruncate _chsize_s
#define qorSeek _lseeki64
#else
#include <unistd.h>
#define QOR_OPEN_FLAGS (O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC)
#define QOR_APPEND_FLAGS (O_WRONLY | O_APPEND | O_CLOEXEC)
#define QOR_OPEN_MODE 0644
#define qorOpen open
#define qorWrite write
#define qorClose close
#define qorTruncate ftruncate
#define qorSeek lseek
#endif

#include "OutputEngineState.h"
#include "merged_waits.h"
#include "recording_csv.h"
#include "recording_files.h"
#include "timer_rate.h"

bool recordingOn = false;

#ifdef QOR_RECORDING_GROW_HOOK
// Test builds only: after each of the writer's flushes, may grow the part's file with a hole at
// its end and returns the bytes it added, which count as the part's: a part then reaches
// gigabytes in seconds, and its last lines are still written by the writer.
uint64_t QOR_RECORDING_GROW_HOOK(int fd, uint64_t written, uint64_t partBytes);
#endif

namespace {

// How soon the writer sees a stop or a ring half full; seldom, for a busy PC.
constexpr uint32_t WriterSliceMs = 50;
constexpr size_t FileBufferBytes = 1 << 16;
constexpr size_t LongestLine = 128;
// Waits that time out this long after the start, none signalled, are told once.
constexpr int64_t NoInterruptsAfterMicros = 1000000;

enum RecordKind : uint8_t {
  RecordValue,
  RecordHoldOn,
  RecordHoldOff,
  RecordCatchUp,
  RecordClockCheck,
  RecordMerged,
  RecordLost,
  RecordTimerRate,     // value: interrupts a second; divider: the window's milliseconds
  RecordNoInterrupts,  // no signalled wait since the start
};

// One record: 16 bytes.
struct Record {
  int64_t micros;  // since the start
  uint8_t kind;
  int8_t channel;
  uint16_t divider;
  union {
    float value;
    int32_t number;
  };
};

// Room kept for the line that says where the file was cut.
constexpr size_t CutLineRoom = 160;

// The writer's lines on their way into the file.
struct LineFile {
  int fd;
  char* buffer;  // FileBufferBytes
  size_t used;
  bool failed;  // a write failed (a full disk): the rest is not written
  int64_t fileBytes;  // in the file so far
  double lastTime, flushedTime;  // of the last line put, and of the last line in the file
};

// What the lines written so far left in effect: a new part begins with it.
struct WrittenState {
  int64_t micros;  // the last record's time
  bool holdOn;
  int8_t holdChannel;
  int32_t catchUpLevel;
  uint16_t divider;
};

struct RecordingState {
  LineFile file;
  // The writer's own (the Java caller's thread's at the start): the files of the run.
  char* path;
  char* names;  // two names of namesSize bytes: a kept part's and the next part's
  size_t namesSize;
  RecordingLimits limits;
  uint32_t run;
  uint32_t part;
  int32_t channelCount;
  char startDate[32];
  WrittenState written;

  Record* ring;
  uint32_t mask;
  std::atomic<uint32_t> put;    // records put so far: the producer's
  std::atomic<uint32_t> taken;  // records written so far: the writer's
  std::atomic<int32_t> stopWriter;
  PlatformThread writer;
  int64_t originMicros;

  // The producer's own. nowMicros is the time of the last signalled wait (the step's time).
  int64_t nowMicros;
  uint32_t lostPending;  // records that found the ring full, not yet told in the file
  uint64_t lostTotal;
  bool holdOn;
  int32_t catchUpLevel;
  uint16_t divider;
  InterruptPhase phase;
  TimerRateMeter rate;
  bool anySignalled, toldNoInterrupts;
};

RecordingState rec;
char startLine[512];
// The line of a recording that could not be written any more, ready once the writer set it.
char cutLine[1200];
std::atomic<bool> cutLineReady{false};

// Java caller's thread: the one line of a start whose recording could not begin.
void reportStartLine(const char* what, const char* path, const char* reason) {
  snprintf(startLine, sizeof startLine,
           "%s: cannot %s %s (%s); the stream plays without a recording\n", QOR_RECORDING_VARIABLE,
           what, path, reason);
  fputs(startLine, stdout);
  fflush(stdout);  // as the start codes' lines (reportError)
}

int64_t sinceStart() { return platformMicroseconds() - rec.originMicros; }

// Producer: false when the ring is full.
bool tryPut(const Record& record) {
  const uint32_t put = rec.put.load(std::memory_order_relaxed);
  if (put - rec.taken.load(std::memory_order_acquire) > rec.mask) return false;
  rec.ring[put & rec.mask] = record;
  rec.put.store(put + 1, std::memory_order_release);
  return true;
}

// Producer: a record that finds the ring full is counted; the count goes into the ring ahead
// of the next record that finds room, so the file says where records are missing.
void putRecord(const Record& record) {
  if (rec.lostPending != 0) {
    Record lost{record.micros, RecordLost, 0, 0, {}};
    lost.number = static_cast<int32_t>(rec.lostPending);
    if (tryPut(lost)) rec.lostPending = 0;
  }
  if (rec.lostPending == 0 && tryPut(record)) return;
  rec.lostPending += 1;
  rec.lostTotal += 1;
}

void putEvent(uint8_t kind, int32_t channel, uint16_t divider, int32_t number) {
  Record record{rec.nowMicros, kind, static_cast<int8_t>(channel), divider, {}};
  record.number = number;
  putRecord(record);
}

double seconds(int64_t micros) { return static_cast<double>(micros) / 1e6; }

// The time of the line that ends just before `end` in the buffer (its first field, or its
// second for a '#' line); `otherwise` for none or the header.
double timeOfLineBefore(const LineFile* file, size_t end, double otherwise) {
  if (end == 0) return otherwise;
  size_t start = end - 1;
  while (start > 0 && file->buffer[start - 1] != '\n') --start;
  char text[40];
  size_t n = 0;
  const char* p = file->buffer + start;
  if (*p == '#') {
    while (p < file->buffer + end && *p != ',') ++p;
    ++p;
  }
  while (p < file->buffer + end && *p != ',' && n + 1 < sizeof text) text[n++] = *p++;
  text[n] = '\0';
  char* after = nullptr;
  const double t = strtod(text, &after);
  return after != text && *after == '\0' ? t : otherwise;
}

// Writer: a write failed after `done` bytes of the buffer went into the file. Says so once on
// standard output; the file is taken back to a whole line with room after it, and ends with
// a line that says where it was cut, when that can still be written. Nothing more is written.
void cutFile(LineFile* file, size_t done, const char* cause) {
  file->failed = true;
  snprintf(cutLine, sizeof cutLine,
           "%s: cannot write %s (%s); the recording is cut there, the stream plays on\n",
           QOR_RECORDING_VARIABLE, rec.path, cause);
  fputs(cutLine, stdout);
  fflush(stdout);
  cutLineReady.store(true, std::memory_order_release);
  size_t keep = 0;
  if (done > CutLineRoom) {
    keep = done - CutLineRoom;
    while (keep > 0 && file->buffer[keep - 1] != '\n') --keep;
  }
  const double at = timeOfLineBefore(file, keep, file->flushedTime);
  const int64_t length = file->fileBytes + static_cast<int64_t>(keep);
  if (qorTruncate(file->fd, length) != 0 || qorSeek(file->fd, length, SEEK_SET) != length) return;
  char line[CutLineRoom];
  int n = snprintf(line, sizeof line, "#cut,%.6f,%s\n", at, cause);
  if (n <= 0) return;
  if (n >= static_cast<int>(sizeof line)) n = static_cast<int>(sizeof line) - 1;
  for (char* c = line + 5; c < line + n; ++c) {
    if (*c == ',' && c > strchr(line + 5, ',')) *c = ';';  // the cause is one field
  }
  line[n - 1] = '\n';
  if (qorWrite(file->fd, line, static_cast<size_t>(n)) == n) {
    file->fileBytes = length + n;
  }
}

void flushFile(LineFile* file) {
  size_t done = 0;
  while (done < file->used && !file->failed) {
    const auto n = qorWrite(file->fd, file->buffer + done, file->used - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (!(n < 0 && errno == EINTR)) {
      cutFile(file, done, n < 0 ? strerror(errno) : "nothing was written");
    }
  }
  if (!file->failed) {
    file->fileBytes += static_cast<int64_t>(done);
    file->flushedTime = file->lastTime;
  }
  file->used = 0;
}

void putLine(LineFile* file, const char* format, ...) {
  if (FileBufferBytes - file->used < LongestLine) flushFile(file);
  va_list arguments;
  va_start(arguments, format);
  const int n = vsnprintf(file->buffer + file->used, LongestLine, format, arguments);
  va_end(arguments);
  if (n > 0) file->used += static_cast<size_t>(n < static_cast<int>(LongestLine) ? n : LongestLine - 1);
}

// Writer: the blocks queued on every channel in use, under the queue lock the output thread
// takes at each step (it holds it only for a step's dequeues).
int32_t blocksQueued() {
  int32_t blocks = 0;
  platformLockQueues();
  for (int32_t c = 0; c < channelsInUse(); ++c) blocks += engine.queues[c].queueLength;
  platformUnlockQueues();
  return blocks;
}

void noteWritten(WrittenState* state, const Record& r) {
  state->micros = r.micros;
  switch (r.kind) {
    case RecordHoldOn:
      state->holdOn = true;
      state->holdChannel = r.channel;
      break;
    case RecordHoldOff: state->holdOn = false; break;
    case RecordCatchUp:
      state->catchUpLevel = r.number;
      state->divider = r.divider;
      break;
    default: break;
  }
}

void writeLine(LineFile* file, const Record& r) {
  noteWritten(&rec.written, r);
  const double t = seconds(r.micros);
  file->lastTime = t;
  switch (r.kind) {
    case RecordValue:
      putLine(file, RecordingCsvLine, t, static_cast<unsigned>(r.channel),
              static_cast<double>(r.value));
      break;
    case RecordHoldOn: putLine(file, "#hold,%.6f,on,%d\n", t, r.channel); break;
    case RecordHoldOff: putLine(file, "#hold,%.6f,off\n", t); break;
    case RecordCatchUp: putLine(file, "#catchup,%.6f,%d,%u\n", t, r.number, r.divider); break;
    case RecordClockCheck:
      if (r.divider != 0) {
        putLine(file, "#clockcheck,%.6f,%d,%u\n", t, r.number, r.divider);
      } else {
        putLine(file, "#clockcheck,%.6f,%d,-\n", t, r.number);
      }
      break;
    case RecordMerged: putLine(file, "#merged,%.6f,%d\n", t, r.number); break;
    case RecordLost: putLine(file, "#lost,%.6f,%d\n", t, r.number); break;
    case RecordTimerRate:
      putLine(file, "#timer,%.6f,%.3f,%.3f\n", t, static_cast<double>(r.value), r.divider / 1e3);
      break;
    case RecordNoInterrupts: putLine(file, "#nointerrupts,%.6f,%d\n", t, blocksQueued()); break;
    default: break;
  }
}

void changePart();

// Writer: everything put so far, into the file, in parts of the set size.
void drainRing() {
  uint32_t taken = rec.taken.load(std::memory_order_relaxed);
  const uint32_t put = rec.put.load(std::memory_order_acquire);
  while (taken != put) {
    writeLine(&rec.file, rec.ring[taken & rec.mask]);
    ++taken;
    if (static_cast<uint64_t>(rec.file.fileBytes) + rec.file.used >= rec.limits.partBytes &&
        !rec.file.failed) {
      changePart();
    }
    // Room for the producer as soon as possible.
    if ((taken & 255) == 0) rec.taken.store(taken, std::memory_order_release);
  }
  rec.taken.store(taken, std::memory_order_release);
}

uint32_t ringFill() {
  return rec.put.load(std::memory_order_acquire) - rec.taken.load(std::memory_order_relaxed);
}

// The lines every part begins with: the header, the run's start with its calendar date, the
// part's number, and in a later part the hold and pace the earlier ones left in effect.
void putPartStart(LineFile* file, const WrittenState& state, bool later) {
  const double t = seconds(state.micros);
  putLine(file, "%s", RecordingCsvHeader);
  putLine(file, "#start,%.6f,%d,%s\n", t, rec.channelCount, rec.startDate);
  putLine(file, "#part,%.6f,%u,%u\n", t, rec.run, rec.part);
  if (!later) return;
  if (state.holdOn) putLine(file, "#hold,%.6f,on,%d\n", t, state.holdChannel);
  putLine(file, "#catchup,%.6f,%d,%u\n", t, state.catchUpLevel, state.divider);
}

// What went to keep the recordings within their bound, said in the part that remains.
void putRemoved(LineFile* file, int64_t micros, const RemovedRecordings& removed) {
  if (removed.files == 0) return;
  char from[32] = "-", to[32] = "-";
  if (removed.dated) {
    formatUtc(removed.fromSeconds, from, sizeof from);
    formatUtc(removed.toSeconds, to, sizeof to);
  }
  putLine(file, "#removed,%.6f,%u,%llu,%s,%s\n", seconds(micros), removed.files,
          static_cast<unsigned long long>(removed.bytes), from, to);
}

// Writer: the part that reached its size is closed and kept beside the recording's name, and the
// run goes on in a new part under that name. The new part is made whole under a name of its
// own first and takes the recording's name last, so that a process that ends at any point
// leaves only whole parts (the next start removes a new part that never took the name). On
// Windows an open file cannot be renamed: both are closed for the renames.
void changePart() {
  char* kept = rec.names;
  char* next = rec.names + rec.namesSize;
  if (!recordingKeptName(rec.path, rec.run, rec.part, kept, rec.namesSize) ||
      !recordingNextPartName(rec.path, next, rec.namesSize)) {
    rec.limits.partBytes = UINT64_MAX;
    return;
  }
  const double t = seconds(rec.written.micros);
  putLine(&rec.file, "#continued,%.6f,%u,%u\n", t, rec.run, rec.part + 1);
  flushFile(&rec.file);
  const int nextFd = qorOpen(next, QOR_OPEN_FLAGS, QOR_OPEN_MODE);
  if (nextFd < 0) {
    rec.limits.partBytes = UINT64_MAX;  // no new part can be made: this one goes on
    return;
  }
  rec.part += 1;
  // the buffer is empty after the flush
  LineFile nextFile{nextFd, rec.file.buffer, 0, false, 0, t, t};
  putPartStart(&nextFile, rec.written, true);
  flushFile(&nextFile);
  qorClose(nextFd);
  qorClose(rec.file.fd);
  // A new part that could not be written whole ends with its #cut line: it is still the run's
  // last part, and nothing more is written.
  const bool moved = rename(rec.path, kept) == 0;
  const char* goesOn = moved && rename(next, rec.path) == 0 ? rec.path : moved ? next : rec.path;
  if (!moved) {
    remove(next);
    rec.part -= 1;
    rec.limits.partBytes = UINT64_MAX;
  }
  rec.file.fd = qorOpen(goesOn, QOR_APPEND_FLAGS, QOR_OPEN_MODE);
  if (moved) {
    rec.file.fileBytes = nextFile.fileBytes;
    rec.file.failed = nextFile.failed;
  }
  if (rec.file.fd < 0) {
    if (!rec.file.failed) cutFile(&rec.file, 0, strerror(errno));
    rec.file.failed = true;
    return;
  }
  if (moved && !rec.file.failed) {
    putRemoved(&rec.file, rec.written.micros, recordingRemoveOldest(rec.path, rec.run, rec.limits));
  }
}

// The recording's writer thread: empties the ring about every RecordingWriterPeriodMs, sooner
// when it is half full, and flushes, so that a process that dies loses at most one period.
uint32_t recordingWriterMain(void*) {
  for (;;) {
    for (uint32_t waited = 0; waited < RecordingWriterPeriodMs; waited += WriterSliceMs) {
      if (rec.stopWriter.load(std::memory_order_acquire) != 0 || ringFill() > rec.mask / 2) break;
      platformSleep(WriterSliceMs);
    }
    // The stop is seen before the last drain: the output thread has ended by then.
    const bool last = rec.stopWriter.load(std::memory_order_acquire) != 0;
    drainRing();
    if (last) break;
    flushFile(&rec.file);
#ifdef QOR_RECORDING_GROW_HOOK
    if (!rec.file.failed) {
      rec.file.fileBytes += static_cast<int64_t>(QOR_RECORDING_GROW_HOOK(
          rec.file.fd, static_cast<uint64_t>(rec.file.fileBytes), rec.limits.partBytes));
    }
#endif
  }
  if (rec.lostPending != 0) {
    putLine(&rec.file, "#lost,%.6f,%u\n", seconds(rec.nowMicros), rec.lostPending);
  }
  putLine(&rec.file, "#end,%.6f,%llu\n", seconds(sinceStart()),
          static_cast<unsigned long long>(rec.lostTotal));
  flushFile(&rec.file);
  if (rec.file.fd >= 0) qorClose(rec.file.fd);
  return 0;
}

}  // namespace

bool recordingStartWithin(const char* path, int32_t channelCount, uint32_t ringRecords,
                          RecordingLimits limits) {
  startLine[0] = '\0';
  if (recordingOn || ringRecords == 0 || (ringRecords & (ringRecords - 1)) != 0) return false;
  uint32_t run = 0;
  if (!recordingKeepEarlierRun(path, &run)) {
    reportStartLine("keep the earlier recording beside", path, strerror(errno));
    return false;
  }
  const int fd = qorOpen(path, QOR_OPEN_FLAGS, QOR_OPEN_MODE);
  if (fd < 0) {
    reportStartLine("open", path, strerror(errno));
    return false;
  }
  // The ring, the writer's buffer, the recording's name and the two names of a change of part
  // in one block.
  const size_t pathSize = strlen(path) + 1, namesSize = pathSize + 32;
  Record* ring = static_cast<Record*>(
      malloc(sizeof(Record) * ringRecords + FileBufferBytes + pathSize + 2 * namesSize));
  if (ring == nullptr) {
    qorClose(fd);
    reportStartLine("hold in memory the recording of", path, "no memory");
    return false;
  }
  char* buffer = reinterpret_cast<char*>(ring + ringRecords);
  rec.file = LineFile{fd, buffer, 0, false, 0, 0, 0};
  rec.path = buffer + FileBufferBytes;
  memcpy(rec.path, path, pathSize);
  rec.names = rec.path + pathSize;
  rec.namesSize = namesSize;
  rec.limits = recordingLimitsHeld(limits);
  rec.run = run;
  rec.part = 1;
  rec.channelCount = channelCount;
  formatUtc(platformCalendarSeconds(), rec.startDate, sizeof rec.startDate);
  rec.divider = engine.clockDivider.load();
  // A run starts held: nothing plays before some queue holds more than 30 blocks.
  rec.written = WrittenState{0, true, -1, 0, rec.divider};
  putPartStart(&rec.file, rec.written, false);
  putRemoved(&rec.file, 0, recordingRemoveOldest(path, run, rec.limits));

  rec.ring = ring;
  rec.mask = ringRecords - 1;
  rec.put.store(0);
  rec.taken.store(0);
  rec.stopWriter.store(0);
  rec.originMicros = platformMicroseconds();
  rec.nowMicros = 0;
  rec.lostPending = 0;
  rec.lostTotal = 0;
  rec.catchUpLevel = 0;
  interruptPhaseLost(&rec.phase);
  timerRateReset(&rec.rate);
  rec.anySignalled = false;
  rec.toldNoInterrupts = false;
  rec.holdOn = true;
  putEvent(RecordHoldOn, -1, 0, 0);

  rec.writer = platformStartThread(recordingWriterMain, ThreadDefault, "qor-recording");
  if (rec.writer == nullptr) {
    qorClose(fd);
    free(ring);
    reportStartLine("start the writer of", path, "no thread");
    return false;
  }
  recordingOn = true;
  return true;
}

bool recordingStart(const char* path, int32_t channelCount, uint32_t ringRecords) {
  return recordingStartWithin(path, channelCount, ringRecords, DefaultRecordingLimits);
}

void recordingStartFromEnvironment(int32_t channelCount) {
  startLine[0] = '\0';
  const char* path = getenv(QOR_RECORDING_VARIABLE);
  if (path == nullptr || *path == '\0') return;
  recordingStartWithin(path, channelCount, RecordingRingRecords, recordingLimitsFromEnvironment());
}

const char* recordingCutLine() {
  // A load first: the helper asks at every request.
  if (!cutLineReady.load(std::memory_order_acquire)) return "";
  return cutLineReady.exchange(false, std::memory_order_acq_rel) ? cutLine : "";
}

const char* recordingStartLine() {
  // Handed once: a later start refused before its recording (already running) prints none.
  static char handed[sizeof startLine];
  memcpy(handed, startLine, sizeof startLine);
  startLine[0] = '\0';
  return handed;
}

void recordingStop() {
  if (!recordingOn) return;
  rec.stopWriter.store(1, std::memory_order_release);
  platformJoinThread(rec.writer);
  rec.writer = nullptr;
  free(rec.ring);  // with the path and names
  rec.ring = nullptr;
  rec.path = nullptr;
  rec.names = nullptr;
  rec.file = LineFile{};
  recordingOn = false;
}

void recordingWaited(WaitResult waited) {
  if (waited != WaitSignalled) {
    interruptPhaseLost(&rec.phase);
    timerRateLost(&rec.rate);
    if (!rec.anySignalled && !rec.toldNoInterrupts) {
      const int64_t now = sinceStart();
      if (now >= NoInterruptsAfterMicros) {
        rec.toldNoInterrupts = true;
        rec.nowMicros = now;
        putEvent(RecordNoInterrupts, 0, 0, 0);
      }
    }
    return;
  }
  rec.anySignalled = true;
  rec.nowMicros = sinceStart();
  const int32_t merged = interruptsMerged(&rec.phase, rec.nowMicros);
  if (merged != 0) putEvent(RecordMerged, 0, 0, merged);
  double perSecond = 0;
  int64_t windowMicros = 0;
  if (timerRateWait(&rec.rate, rec.nowMicros, &perSecond, &windowMicros)) {
    Record record{rec.nowMicros, RecordTimerRate, 0, 0, {}};
    record.divider = static_cast<uint16_t>(windowMicros / 1000 < 65535 ? windowMicros / 1000 : 65535);
    record.value = static_cast<float>(perSecond);
    putRecord(record);
  }
}

void recordingValue(int32_t channel, float value) {
  Record record{rec.nowMicros, RecordValue, static_cast<int8_t>(channel), 0, {}};
  record.value = value;
  putRecord(record);
}

void recordingDequeued(int32_t channel, bool gotBlock) {
  if (gotBlock == !rec.holdOn) return;
  rec.holdOn = !gotBlock;
  // Only the output thread sets the hold while a run is under way, so a dequeue that finds it
  // newly on is the one whose empty queue set it.
  putEvent(gotBlock ? RecordHoldOff : RecordHoldOn, channel, 0, 0);
}

void recordingPace() {
  const int32_t level = engine.catchUpLevel.load();
  const uint16_t divider = engine.tickCountdown;
  if (level == rec.catchUpLevel && divider == rec.divider) return;
  rec.catchUpLevel = level;
  rec.divider = divider;
  putEvent(RecordCatchUp, 0, divider, level);
}

void recordingClockCheck(int64_t elapsedSeconds, bool dividerSet, uint16_t divider) {
  if (elapsedSeconds > INT32_MAX) elapsedSeconds = INT32_MAX;
  if (elapsedSeconds < INT32_MIN) elapsedSeconds = INT32_MIN;
  putEvent(RecordClockCheck, 0, dividerSet ? divider : 0, static_cast<int32_t>(elapsedSeconds));
}

void recordingStopping() { rec.nowMicros = sinceStart(); }
