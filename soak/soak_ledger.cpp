// The soak's record of each run, and what the simulator recorded of it: see soak_ledger.h.
#include "soak_ledger.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "soak_checks.h"

namespace {

struct Ledger {
  std::string csvPath;
  int64_t csvOffset = 0;  // a long is 32 bits on Windows: 2 GiB is about 17 hours at 8 channels
  int32_t channelCount = 0;
  std::vector<float> queued[MaxChannels];
};

Ledger ledger;
static_assert(sizeof ledger.csvOffset == 8, "the CSV offset must be 64-bit on every build");

bool seekTo(FILE* file, int64_t offset) {
#if defined(_WIN32)
  return _fseeki64(file, offset, SEEK_SET) == 0;
#else
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

// The values recorded per channel since the last call, complete lines only. False when the
// file cannot be read or a line is malformed.
bool readNewLines(std::vector<float> recorded[MaxChannels], std::string* problems) {
  FILE* file = std::fopen(ledger.csvPath.c_str(), "rb");
  if (file == nullptr) {
    *problems += "cannot read the simulator's CSV; ";
    return false;
  }
  if (!seekTo(file, ledger.csvOffset)) {
    *problems += "cannot seek in the simulator's CSV; ";
    std::fclose(file);
    return false;
  }
  char line[128];
  bool ok = true;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    const size_t length = std::strlen(line);
    if (length == 0 || line[length - 1] != '\n') break;  // not flushed whole yet
    ledger.csvOffset += static_cast<int64_t>(length);
    if (std::strncmp(line, "time_s,", 7) == 0) continue;  // the header
    char* field = std::strchr(line, ',');
    char* end = nullptr;
    const unsigned long channel = field != nullptr ? std::strtoul(field + 1, &end, 10) : 99;
    if (channel >= MaxChannels || end == nullptr || *end != ',') {
      *problems += std::string("malformed CSV line: ") + line;
      ok = false;
      break;
    }
    recorded[channel].push_back(std::strtof(end + 1, nullptr));
  }
  std::fclose(file);
  return ok;
}

}  // namespace

void ledgerUseCsv(const char* path) {
  ledger.csvPath = path;
  ledger.csvOffset = 0;
}

void ledgerBeginRun(int32_t channelCount) {
  ledger.channelCount = channelCount;
  for (std::vector<float>& values : ledger.queued) values.clear();
}

void ledgerQueued(int32_t channel, const float* values, int32_t count) {
  ledger.queued[channel].insert(ledger.queued[channel].end(), values, values + count);
}

int64_t ledgerQueuedThisRun(int32_t channel) {
  return static_cast<int64_t>(ledger.queued[channel].size());
}

RunCheck ledgerCheckRun(const int64_t* freedUnwritten) {
  std::vector<float> recorded[MaxChannels];
  std::string problems;
  if (!readNewLines(recorded, &problems)) return RunCheck{0, 0, 0, 0, problems};
  return checkRecording(ledger.channelCount, ledger.queued, recorded, freedUnwritten);
}

std::string ledgerCheckNothingWritten() {
  std::string problems;
  std::vector<float> recorded[MaxChannels];
  readNewLines(recorded, &problems);
  return problems + checkNothingRecorded(recorded);
}
