#include "run_parts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "../omegapio/engine/recording_files.h"

namespace {

constexpr uint32_t MostParts = 9999;  // the four digits of a kept part's number

struct PartLine {
  bool found;
  unsigned long run, part;
};

// The #part,T,RUN,PART line among the lines every part begins with.
PartLine partLine(const std::string& name) {
  PartLine line{};
  FILE* file = fopen(name.c_str(), "rb");
  if (file == nullptr) return line;
  char head[1024];
  const size_t n = fread(head, 1, sizeof head - 1, file);
  fclose(file);
  head[n] = '\0';
  for (const char* p = head; p != nullptr && *p != '\0'; p = strchr(p, '\n'), p = p ? p + 1 : p) {
    if (strncmp(p, "#part,", 6) != 0) continue;
    const char* time = p + 6;
    const char* run = strchr(time, ',');
    if (run == nullptr) return line;
    char* end = nullptr;
    line.run = strtoul(run + 1, &end, 10);
    if (*end != ',') return line;
    line.part = strtoul(end + 1, &end, 10);
    line.found = *end == '\n' || *end == '\r';
    return line;
  }
  return line;
}

bool exists(const char* name) {
  struct stat status;
  return stat(name, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

std::vector<std::string> runParts(const std::string& recording) {
  std::vector<std::string> parts;
  char path[4096], kept[4096];
  uint32_t run = 0, part = 0;
  // A kept part names the path beside which its run was kept; the part under that path tells
  // its own run.
  bool isKept = recordingPathOfKept(recording.c_str(), path, sizeof path, &run, &part);
  PartLine live{};
  if (isKept) {
    live = partLine(path);
  } else {
    const PartLine given = partLine(recording);
    if (!given.found || snprintf(path, sizeof path, "%s", recording.c_str()) >= static_cast<int>(sizeof path)) {
      return {recording};
    }
    live = given;
    run = static_cast<uint32_t>(given.run);
  }
  const bool liveOfRun = live.found && live.run == run;
  const uint32_t last = liveOfRun && live.part >= 1 && live.part <= MostParts + 1
                            ? static_cast<uint32_t>(live.part) - 1 : MostParts;
  // The oldest parts go first, so the kept ones follow each other up to the newest.
  for (uint32_t p = 1; p <= last; ++p) {
    if (!recordingKeptName(path, run, p, kept, sizeof kept)) break;
    if (exists(kept)) {
      parts.push_back(kept);
    } else if (!parts.empty()) {
      break;
    }
  }
  if (liveOfRun) parts.push_back(path);
  if (parts.empty()) parts.push_back(recording);
  return parts;
}
