// The recording's kept files: their names, what their first and last lines say, and the removal
// of the oldest. Plain C runtime calls, and the one folder listing each system has.
#include "recording_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace {

constexpr uint64_t Megabyte = 1ull << 20;
constexpr uint64_t SmallestPart = 4ull << 10;
constexpr const char* RunMark = ".run";
constexpr const char* PartMark = ".part";
constexpr int RunDigits = 6;
constexpr int PartDigits = 4;
constexpr size_t LongestName = 4096;

// A megabyte count from the environment, or `otherwise`.
uint64_t megabytesFromEnvironment(const char* variable, uint64_t otherwise) {
  const char* text = getenv(variable);
  if (text == nullptr || *text == '\0') return otherwise;
  char* end = nullptr;
  const double megabytes = strtod(text, &end);
  if (*end != '\0' || !(megabytes > 0) || megabytes > 1e9) return otherwise;
  return static_cast<uint64_t>(megabytes * static_cast<double>(Megabyte));
}

uint32_t countFromEnvironment(const char* variable, uint32_t otherwise) {
  const char* text = getenv(variable);
  if (text == nullptr || *text == '\0') return otherwise;
  char* end = nullptr;
  const unsigned long count = strtoul(text, &end, 10);
  if (*end != '\0' || count == 0 || count > 1000000) return otherwise;
  return static_cast<uint32_t>(count);
}

// The folder (with its separator; "" for none), the stem and the extension (with its dot) of
// the recording's name.
struct NameParts {
  size_t folderLength;
  size_t stemLength;  // from folderLength
  const char* extension;
};

NameParts nameParts(const char* path) {
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  const char* dot = strrchr(base, '.');
  if (dot == nullptr || dot == base) dot = base + strlen(base);
  return NameParts{static_cast<size_t>(base - path), static_cast<size_t>(dot - base), dot};
}

// Reads a decimal number of exactly `digits` digits.
bool readDigits(const char* text, int digits, uint32_t* number) {
  uint32_t n = 0;
  for (int i = 0; i < digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    n = n * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  *number = n;
  return true;
}

// A name in the recording's folder that is one of its kept parts.
bool parseKeptName(const NameParts& parts, const char* path, const char* name, uint32_t* run,
                   uint32_t* part) {
  const char* stem = path + parts.folderLength;
  if (strncmp(name, stem, parts.stemLength) != 0) return false;
  const char* p = name + parts.stemLength;
  const size_t runMark = strlen(RunMark), partMark = strlen(PartMark);
  if (strncmp(p, RunMark, runMark) != 0 || !readDigits(p + runMark, RunDigits, run)) return false;
  p += runMark + RunDigits;
  if (strncmp(p, PartMark, partMark) != 0 || !readDigits(p + partMark, PartDigits, part)) return false;
  return strcmp(p + partMark + PartDigits, parts.extension) == 0;
}

// False also for what is not a plain file (a pipe, /dev/null): such a name is only written.
bool fileSize(const char* name, uint64_t* size) {
#ifdef _WIN32
  struct _stati64 status;
  if (_stati64(name, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) return false;
#else
  struct stat status;
  if (stat(name, &status) != 0 || !S_ISREG(status.st_mode)) return false;
#endif
  *size = static_cast<uint64_t>(status.st_size);
  return true;
}

// What the lines every part begins with say; `ours` is false for a file without them.
struct PartHeader {
  bool ours;
  bool numbered;  // a #part line: a library that keeps its runs wrote it
  uint32_t run;
  uint32_t part;
  int64_t startSeconds;  // the run's start, calendar seconds
  double firstTime;      // the part's first time, seconds since the run's start
};

PartHeader readPartHeader(const char* name) {
  PartHeader header{};
  FILE* file = fopen(name, "rb");
  if (file == nullptr) return header;
  char text[512];
  const size_t n = fread(text, 1, sizeof text - 1, file);
  fclose(file);
  text[n] = '\0';
  // #start,TIME,CHANNELS,DATE
  const char* start = strstr(text, "\n#start,");
  if (start == nullptr) return header;
  char* p = nullptr;
  const double time = strtod(start + 8, &p);
  if (*p != ',') return header;
  strtol(p + 1, &p, 10);
  if (*p != ',' || !parseUtc(p + 1, &header.startSeconds)) return header;
  header.ours = true;
  header.firstTime = time;
  // #part,TIME,RUN,PART
  const char* numbered = strstr(start + 1, "\n#part,");
  if (numbered == nullptr) return header;
  strtod(numbered + 7, &p);
  if (*p != ',') return header;
  const unsigned long run = strtoul(p + 1, &p, 10);
  if (*p != ',') return header;
  const unsigned long part = strtoul(p + 1, &p, 10);
  if (*p != '\n' && *p != '\r') return header;
  header.numbered = true;
  header.run = static_cast<uint32_t>(run);
  header.part = static_cast<uint32_t>(part);
  return header;
}

// The time of the last whole line of a recording (seconds since its run's start), or `otherwise`.
double lastTime(const char* name, double otherwise) {
  FILE* file = fopen(name, "rb");
  if (file == nullptr) return otherwise;
  char text[512];
  size_t n = 0;
#ifdef _WIN32
  if (_fseeki64(file, 0, SEEK_END) == 0) {
    const int64_t size = _ftelli64(file);
    if (_fseeki64(file, size > 511 ? size - 511 : 0, SEEK_SET) == 0) n = fread(text, 1, 511, file);
  }
#else
  if (fseeko(file, 0, SEEK_END) == 0) {
    const off_t size = ftello(file);
    if (fseeko(file, size > 511 ? size - 511 : 0, SEEK_SET) == 0) n = fread(text, 1, 511, file);
  }
#endif
  fclose(file);
  // A line cut by an ended process is left out.
  while (n > 0 && text[n - 1] != '\n') --n;
  if (n == 0) return otherwise;
  text[n - 1] = '\0';
  const char* line = strrchr(text, '\n');
  line = line == nullptr ? text : line + 1;
  if (*line == '#') {
    line = strchr(line, ',');
    if (line == nullptr) return otherwise;
    ++line;
  }
  char* end = nullptr;
  const double time = strtod(line, &end);
  return end != line && *end == ',' ? time : otherwise;
}

struct KeptPart {
  uint32_t run;
  uint32_t part;
  uint64_t size;
  char* name;
};

struct KeptParts {
  KeptPart* parts;
  size_t count;
};

int byRunAndPart(const void* a, const void* b) {
  const KeptPart* x = static_cast<const KeptPart*>(a);
  const KeptPart* y = static_cast<const KeptPart*>(b);
  if (x->run != y->run) return x->run < y->run ? -1 : 1;
  if (x->part != y->part) return x->part < y->part ? -1 : 1;
  return 0;
}

bool addKept(KeptParts* kept, size_t* room, const char* folderPath, size_t folderLength,
             const char* name, uint32_t run, uint32_t part) {
  if (kept->count == *room) {
    const size_t more = *room == 0 ? 64 : *room * 2;
    KeptPart* grown = static_cast<KeptPart*>(realloc(kept->parts, more * sizeof(KeptPart)));
    if (grown == nullptr) return false;
    kept->parts = grown;
    *room = more;
  }
  const size_t length = folderLength + strlen(name);
  char* full = static_cast<char*>(malloc(length + 1));
  if (full == nullptr) return false;
  memcpy(full, folderPath, folderLength);
  strcpy(full + folderLength, name);
  uint64_t size = 0;
  fileSize(full, &size);
  kept->parts[kept->count++] = KeptPart{run, part, size, full};
  return true;
}

// The kept parts of the recording, oldest first.
KeptParts listKept(const char* path) {
  KeptParts kept{nullptr, 0};
  size_t room = 0;
  const NameParts parts = nameParts(path);
  char folder[LongestName];
  if (parts.folderLength + 2 >= sizeof folder) return kept;
  memcpy(folder, path, parts.folderLength);
  folder[parts.folderLength] = '\0';
  uint32_t run = 0, part = 0;
#ifdef _WIN32
  char pattern[LongestName];
  snprintf(pattern, sizeof pattern, "%s*", folder);
  struct _finddata64i32_t found;
  const intptr_t search = _findfirst64i32(pattern, &found);
  if (search != -1) {
    do {
      if (parseKeptName(parts, path, found.name, &run, &part) &&
          !addKept(&kept, &room, path, parts.folderLength, found.name, run, part)) {
        break;
      }
    } while (_findnext64i32(search, &found) == 0);
    _findclose(search);
  }
#else
  DIR* dir = opendir(parts.folderLength == 0 ? "." : folder);
  if (dir != nullptr) {
    for (const dirent* entry = readdir(dir); entry != nullptr; entry = readdir(dir)) {
      if (parseKeptName(parts, path, entry->d_name, &run, &part) &&
          !addKept(&kept, &room, path, parts.folderLength, entry->d_name, run, part)) {
        break;
      }
    }
    closedir(dir);
  }
#endif
  if (kept.count > 1) qsort(kept.parts, kept.count, sizeof(KeptPart), byRunAndPart);
  return kept;
}

void freeKept(KeptParts* kept) {
  for (size_t i = 0; i < kept->count; ++i) free(kept->parts[i].name);
  free(kept->parts);
  *kept = KeptParts{nullptr, 0};
}

}  // namespace

RecordingLimits recordingLimitsHeld(RecordingLimits limits) {
  if (limits.maxBytes < 2 * SmallestPart) limits.maxBytes = 2 * SmallestPart;
  if (limits.partBytes > limits.maxBytes / 2) limits.partBytes = limits.maxBytes / 2;
  if (limits.partBytes < SmallestPart) limits.partBytes = SmallestPart;
  if (limits.maxRuns == 0) limits.maxRuns = 1;
  return limits;
}

RecordingLimits recordingLimitsFromEnvironment() {
  RecordingLimits limits = DefaultRecordingLimits;
  limits.maxBytes = megabytesFromEnvironment(QOR_RECORDING_MAX_MB_VARIABLE, limits.maxBytes);
  limits.partBytes = megabytesFromEnvironment(QOR_RECORDING_PART_MB_VARIABLE, limits.partBytes);
  limits.maxRuns = countFromEnvironment(QOR_RECORDING_RUNS_VARIABLE, limits.maxRuns);
  return recordingLimitsHeld(limits);
}

bool recordingKeptName(const char* path, uint32_t run, uint32_t part, char* name, size_t size) {
  const NameParts parts = nameParts(path);
  const int n = snprintf(name, size, "%.*s%s%0*u%s%0*u%s",
                         static_cast<int>(parts.folderLength + parts.stemLength), path, RunMark,
                         RunDigits, run, PartMark, PartDigits, part, parts.extension);
  return n > 0 && static_cast<size_t>(n) < size;
}

bool recordingPathOfKept(const char* kept, char* path, size_t size, uint32_t* run, uint32_t* part) {
  const NameParts keptParts = nameParts(kept);
  const char* base = kept + keptParts.folderLength;
  // The run's mark is the last ".run" of the name that a whole kept name follows.
  for (const char* mark = strstr(base, RunMark); mark != nullptr; mark = strstr(mark + 1, RunMark)) {
    const char* extension = mark + strlen(RunMark) + RunDigits + strlen(PartMark) + PartDigits;
    if (strlen(mark) < static_cast<size_t>(extension - mark)) break;
    const int n = snprintf(path, size, "%.*s%s", static_cast<int>(mark - kept), kept, extension);
    if (n <= 0 || static_cast<size_t>(n) >= size) return false;
    if (parseKeptName(nameParts(path), path, base, run, part)) return true;
  }
  return false;
}

bool recordingNextPartName(const char* path, char* name, size_t size) {
  const int n = snprintf(name, size, "%s.next", path);
  return n > 0 && static_cast<size_t>(n) < size;
}

namespace {

// A file holds a value line (a line that begins with a digit); false also when unreadable.
bool holdsValues(const char* name) {
  FILE* file = fopen(name, "rb");
  if (file == nullptr) return false;
  bool lineStart = true, values = false;
  for (int c = fgetc(file); c != EOF && !values; c = fgetc(file)) {
    values = lineStart && c >= '0' && c <= '9';
    lineStart = c == '\n';
  }
  fclose(file);
  return values;
}

// Keeps `file` under its kept name: the run and part its lines say, else a run after `*newest`.
bool keepUnderItsName(const char* path, const char* file, uint32_t* newest) {
  const PartHeader header = readPartHeader(file);
  const uint32_t run = header.numbered ? header.run : *newest + 1;
  const uint32_t part = header.numbered ? header.part : 1;
  if (run > *newest) *newest = run;
  char name[LongestName];
  return recordingKeptName(path, run, part, name, sizeof name) && rename(file, name) == 0;
}

}  // namespace

bool recordingKeepEarlierRun(const char* path, uint32_t* run) {
  KeptParts kept = listKept(path);
  uint32_t newest = kept.count == 0 ? 0 : kept.parts[kept.count - 1].run;
  freeKept(&kept);

  bool keptAll = true;
  uint64_t size = 0;
  // A file of a library that kept no runs, or not a recording at all, is kept as a run of its
  // own: a start never destroys what it finds.
  if (fileSize(path, &size)) keptAll = size == 0 ? remove(path) == 0 : keepUnderItsName(path, path, &newest);
  // A new part that never took the recording's name holds only its first lines, unless the
  // rename that gives it the name failed and the run went on in it.
  char next[LongestName];
  if (recordingNextPartName(path, next, sizeof next) && fileSize(next, &size)) {
    if (holdsValues(next)) {
      keptAll = keepUnderItsName(path, next, &newest) && keptAll;
    } else {
      remove(next);
    }
  }
  *run = newest + 1;
  return keptAll;
}

RemovedRecordings recordingRemoveOldest(const char* path, uint32_t run,
                                        const RecordingLimits& limits) {
  RemovedRecordings removed{0, 0, false, 0, 0};
  KeptParts kept = listKept(path);
  uint64_t total = 0;
  // The run being written counts, with its kept parts; the part being written counts whole.
  uint32_t runs = 1;
  for (size_t i = 0; i < kept.count; ++i) {
    total += kept.parts[i].size;
    if (kept.parts[i].run != run && (i == 0 || kept.parts[i].run != kept.parts[i - 1].run)) ++runs;
  }
  size_t oldest = 0;
  while (oldest < kept.count && (total + limits.partBytes > limits.maxBytes || runs > limits.maxRuns)) {
    const KeptPart& part = kept.parts[oldest];
    const PartHeader header = readPartHeader(part.name);
    const double last = lastTime(part.name, header.firstTime);
    if (remove(part.name) != 0) break;
    if (header.ours) {
      const int64_t from = header.startSeconds + static_cast<int64_t>(header.firstTime);
      const int64_t to = header.startSeconds + static_cast<int64_t>(last + 0.999999);
      if (!removed.dated || from < removed.fromSeconds) removed.fromSeconds = from;
      if (!removed.dated || to > removed.toSeconds) removed.toSeconds = to;
      removed.dated = true;
    }
    total -= part.size;
    removed.files += 1;
    removed.bytes += part.size;
    ++oldest;
    if (part.run != run && (oldest == kept.count || kept.parts[oldest].run != part.run)) --runs;
  }
  freeKept(&kept);
  return removed;
}

void formatUtc(int64_t calendarSeconds, char* text, size_t size) {
  int64_t days = calendarSeconds / 86400, secs = calendarSeconds % 86400;
  if (secs < 0) {
    secs += 86400;
    days -= 1;
  }
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  snprintf(text, size, "%04lld-%02d-%02dT%02d:%02d:%02dZ", year, month, day,
           static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
}

bool parseUtc(const char* text, int64_t* calendarSeconds) {
  // YYYY-MM-DDTHH:MM:SSZ, each field of its width
  const char* form = "dddd-dd-ddTdd:dd:ddZ";
  for (size_t i = 0; form[i] != '\0'; ++i) {
    if (form[i] == 'd' ? text[i] < '0' || text[i] > '9' : text[i] != form[i]) return false;
  }
  const auto field = [text](int at, int digits) {
    int n = 0;
    for (int i = 0; i < digits; ++i) n = n * 10 + (text[at + i] - '0');
    return n;
  };
  const int year = field(0, 4), month = field(5, 2), day = field(8, 2);
  const int hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return false;
  }
  // Days since 1970-01-01 from the civil date (the inverse of formatUtc's).
  const int64_t y = year - (month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yearOfEra = y - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const int64_t days = era * 146097 + dayOfEra - 719468;
  *calendarSeconds = days * 86400 + hour * 3600 + minute * 60 + second;
  return true;
}
