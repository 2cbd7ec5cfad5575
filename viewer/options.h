// The command line of plot_recording.
#pragma once
#include <cstdint>
#include <string>

struct Options {
  bool summaryOnly;
  bool hasFrom, hasTo;
  int64_t fromMicros, toMicros;
  unsigned channelMask;  // bit c: channel c; all eight by default
  std::string recording;
  std::string picture;  // the recording's name with .png by default
};

extern const char Usage[];

// False with `error` set when the arguments make no sense.
bool parseOptions(int argc, char** argv, Options* options, std::string* error);
