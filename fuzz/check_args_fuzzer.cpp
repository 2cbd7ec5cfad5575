// The check program's command line (omegapio/check32/check_args.cpp): an input is its
// arguments, each ended by a NUL byte (the last one need not be). Beyond the sanitizers: a
// parse that succeeds leaves no error text and gives options within the usage's bounds, from
// decimal numbers only; one that fails names its fault.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "check_args.h"
#include "failure.h"

namespace {

// What the usage calls a number: decimal digits, a sign, a point, an exponent; no blank, no
// hexadecimal form.
bool decimal(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) {
    if (!std::strchr("0123456789+-.eE", *p)) return false;
  }
  return *text != '\0';
}

// The value of the last `option` in arguments that parsed: every argument but --help and -h is
// an option followed by its value, and the last one given wins.
const char* valueOf(const std::vector<char*>& argv, const char* option) {
  const char* value = nullptr;
  for (size_t i = 1; i + 1 < argv.size(); ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) continue;
    if (std::strcmp(argv[i], option) == 0) value = argv[i + 1];
    ++i;
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words(1, "qoromegapiox86check");
  std::string word;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\0') {
      words.push_back(word);
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  if (!word.empty()) words.push_back(word);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);

  CheckOptions options;
  const char* error = nullptr;  // as the check program starts it
  const bool parsed = parseCheckOptions(static_cast<int>(argv.size()), argv.data(), &options, &error);
  if (!parsed) {
    FUZZ_CHECK(error != nullptr && *error != '\0', "a refusal without its fault");
    return 0;
  }
  FUZZ_CHECK(error == nullptr, "parsed, with the error text \"%s\" set", error);
  if (options.help) return 0;
  FUZZ_CHECK(options.seconds >= 1 && options.seconds <= MaxCheckSeconds, "%u s", options.seconds);
  const TestSignal& s = options.signal;
  FUZZ_CHECK(std::isfinite(s.frequency) && s.frequency > MinSignalFrequency && s.frequency <= MaxSignalFrequency,
             "%g Hz", s.frequency);
  FUZZ_CHECK(std::isfinite(s.amplitude) && std::fabs(s.amplitude) <= MaxSignalAmplitude, "%g V", s.amplitude);
  if (options.play) {
    bool any = false;
    for (bool c : options.playChannel) any = any || c;
    FUZZ_CHECK(any, "--play with no channel");
  }
  for (const char* option : {"--seconds", "--frequency", "--amplitude"}) {
    const char* value = valueOf(argv, option);
    FUZZ_CHECK(value == nullptr || decimal(value), "%s \"%s\" taken", option, value);
  }
  return 0;
}
