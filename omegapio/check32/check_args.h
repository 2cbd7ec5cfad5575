// The check program's command line. Pure: parsing touches nothing, so bad arguments never
// reach the board.
#pragma once

#include <cstdint>

#include "channels.h"
#include "test_signal.h"

struct CheckOptions {
  uint32_t seconds;             // of counting, and of playing with --play
  bool play;
  bool playChannel[MaxChannels];
  TestSignal signal;
  const char* recordPath;       // null: no recording
  bool force;                   // go ahead on a board that an application holds
  bool help;                    // --help, -h or /?
  bool version;
};

constexpr uint32_t DefaultCheckSeconds = 3;
constexpr uint32_t MaxCheckSeconds = 86400;

extern const char* const CheckUsage;
// The usage line and what each option does.
void printCheckHelp();

// False with `error` naming the fault (for the line before the usage line); else `error` is
// null.
bool parseCheckOptions(int argc, char** argv, CheckOptions* options, const char** error);
