// The inputs of the reader's targets: a recording, led where the target wants more than the
// recording by one line of arguments that begins with "--" (the command's options, the page's
// width and window), so that every recording of the tests is an input as it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Takes the leading line of arguments off `data`, split at spaces; none when the input does
// not begin with "--".
inline std::vector<std::string> takeLeadingArguments(const uint8_t** data, size_t* size) {
  std::vector<std::string> arguments;
  const char* p = reinterpret_cast<const char*>(*data);
  const char* end = p + *size;
  if (*size < 2 || p[0] != '-' || p[1] != '-') return arguments;
  std::string word;
  for (; p < end && *p != '\n'; ++p) {
    if (*p == ' ') {
      if (!word.empty()) arguments.push_back(word);
      word.clear();
    } else {
      word.push_back(*p);
    }
  }
  if (!word.empty()) arguments.push_back(word);
  if (p < end) ++p;
  *size = static_cast<size_t>(end - p);
  *data = reinterpret_cast<const uint8_t*>(p);
  return arguments;
}
