// The command's options from the words of an input's leading line (leading_line.h), as
// plot-recording takes them from its command line for a recording named after them.
#pragma once

#include <string>
#include <vector>

#include "options.h"

// False for words the command refuses.
inline bool commandOptions(std::vector<std::string> words, Options* options) {
  words.insert(words.begin(), "plot-recording");
  words.push_back("recording.csv");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  std::string error;
  return parseOptions(static_cast<int>(argv.size()), argv.data(), options, &error);
}
