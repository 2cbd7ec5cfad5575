// The command line of plot-recording.
#pragma once
#include <cstdint>
#include <string>

struct Options {
  bool help, version;  // --help, --version: print the usage or the version, nothing else
  bool summaryOnly;
  bool wholeRun;  // --run: the recording's whole run, every part of it kept beside it
  bool hasFrom, hasTo;
  int64_t fromMicros, toMicros;
  unsigned channelMask;  // bit c: channel c; all eight by default
  std::string recording;
  std::string picture;  // the recording's name with .png by default
  std::string script;   // where to keep gnuplot's script; empty: a temporary file
};

extern const char Usage[];

// False with `error` set when the arguments make no sense.
bool parseOptions(int argc, char** argv, Options* options, std::string* error);
