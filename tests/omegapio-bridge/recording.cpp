/*
 * Reads the whole CSV afresh at each call, so a caller can poll it while it is being written, and
 * judges each channel by the text of its last value.
 */
#include "recording.h"

#include <cstdio>
#include <cstring>

bool readRecording(const char* path, std::vector<Recorded>* out) {
  out->clear();
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  char line[128];
  bool header = true;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    // A line still being written has no line feed yet.
    if (std::strchr(line, '\n') == nullptr) break;
    if (header) {
      header = false;
      continue;
    }
    Recorded r;
    char value[64];
    // A line that does not parse ends the reading; those before it are kept and the result is
    // still true.
    if (std::sscanf(line, "%lf,%d,%63[^\r\n]", &r.seconds, &r.channel, value) != 3) break;
    r.value = value;
    out->push_back(r);
  }
  std::fclose(file);
  return true;
}

bool endsWithZeros(const std::vector<Recorded>& recording, int channels) {
  for (int c = 0; c < channels; ++c) {
    const Recorded* last = nullptr;
    for (const Recorded& r : recording) {
      if (r.channel == c) last = &r;
    }
    // A channel without any recorded line fails too.
    if (last == nullptr || last->value != "0") return false;
  }
  return true;
}
