/*
 * Turns the command line into a CheckOptions and prints the usage and help texts.
 * parseCheckOptions sets the defaults first, then walks argv once and hands each option's value to
 * a strict little parser that refuses text out of range or with anything left over. The first bad
 * argument ends the walk with a message in `error`; the rule that ties the signal and recording
 * options to --play is tested after the walk, so the order of the options does not matter.
 */
#include "check_args.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interrupt_figures.h"
#include "timer_rate_tolerance.h"

const char* const CheckUsage =
    "usage: qoromegapiox86check [--seconds N] [--play CHANNELS [--signal sine|ramp|constant]"
    " [--frequency HZ] [--amplitude VOLTS] [--record FILE]] [--force]";

void printCheckHelp() {
  // The numeric limits and defaults below come from the constants the parser checks against, so
  // they follow a change there. The messages in parseCheckOptions spell the same limits out as
  // text and have to be changed by hand.
  std::printf("%s\n", CheckUsage);
  std::printf("  --seconds N       count the board's interrupts for N seconds, %u to %u (default"
              " %u); from %u s on, the timer's rate is measured to a tenth of the %.1f %% it may"
              " stray\n", 1u, MaxCheckSeconds, DefaultCheckSeconds, RateResolutionSeconds,
              100.0 * TimerRateTolerance);
  std::printf("  --play CHANNELS   play a test signal on channels 0 to 7 while counting: 0, 0-3,"
              " 0,2,5\n");
  std::printf("  --signal SHAPE    sine (the default), ramp or constant\n");
  std::printf("  --frequency HZ    a decimal number above %g and up to %g (default %g)\n",
              MinSignalFrequency, MaxSignalFrequency, DefaultSignalFrequency);
  std::printf("  --amplitude VOLTS a decimal number from %g to %g (default %g)\n",
              -MaxSignalAmplitude, MaxSignalAmplitude, DefaultSignalAmplitude);
  std::printf("  --record FILE     write every value played to FILE (time_s,channel,value)\n");
  std::printf("  --force           check a board that an application holds (both then drive it)\n");
  std::printf("  --help, -h, /?    this text; --version: the program's version\n");
}

namespace {

bool parseWhole(const char* text, uint32_t low, uint32_t high, uint32_t* out) {
  // strtoul would skip leading spaces and take a sign, turning "-1" into a huge positive number,
  // so the first character must already be a digit.
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  // Leftover text, such as the "s" of "10s", is refused. Digits too many for an unsigned long give
  // strtoul's largest value, which the range test then refuses.
  if (*end != '\0' || value < low || value > high) return false;
  *out = static_cast<uint32_t>(value);
  return true;
}

// A decimal number: a sign, digits, a point and digits. strtod alone takes more (spaces,
// hexadecimal, exponents, inf), which the usage never promised.
bool isDecimal(const char* text) {
  const char* p = text;
  if (*p == '-' || *p == '+') ++p;
  bool digits = false;
  for (; *p >= '0' && *p <= '9'; ++p) digits = true;
  if (*p == '.') {
    for (++p; *p >= '0' && *p <= '9'; ++p) digits = true;
  }
  // Digits on either side of the point are enough: "5." and ".5" pass, "-" and "." do not, and
  // "1e3" stops at the "e".
  return digits && *p == '\0';
}

bool parseNumber(const char* text, double low, double high, double* out) {
  if (text == nullptr || !isDecimal(text)) return false;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // A very long run of digits passes isDecimal but overflows strtod to infinity, which is refused
  // here.
  if (*end != '\0' || !std::isfinite(value) || value < low || value > high) return false;
  *out = value;
  return true;
}

// "0", "0-3", "0,2,5", "0-1,4": channels 0 to 7, at least one.
bool parseChannels(const char* text, bool channel[MaxChannels]) {
  if (text == nullptr || *text == '\0') return false;
  for (int c = 0; c < MaxChannels; ++c) channel[c] = false;
  const char* p = text;
  for (;;) {
    // The terminating null fails this test too, so an empty item, as in "0," or "0,,2", is
    // refused.
    if (*p < '0' || *p >= '0' + MaxChannels) return false;
    int first = *p++ - '0', last = first;
    if (*p == '-') {
      ++p;
      if (*p < '0' || *p >= '0' + MaxChannels) return false;
      last = *p++ - '0';
      if (last < first) return false;
    }
    // For "0-1,4" the first turn marks 0 and 1, then the comma leads to a second turn with first =
    // last = 4. Naming a channel twice is harmless.
    for (int c = first; c <= last; ++c) channel[c] = true;
    if (*p == '\0') return true;
    if (*p++ != ',') return false;
  }
}

bool parseShape(const char* text, SignalShape* shape) {
  if (text == nullptr) return false;
  if (std::strcmp(text, "sine") == 0) *shape = SignalSine;
  else if (std::strcmp(text, "ramp") == 0) *shape = SignalRamp;
  else if (std::strcmp(text, "constant") == 0) *shape = SignalConstant;
  else return false;
  return true;
}

}  // namespace

bool parseCheckOptions(int argc, char** argv, CheckOptions* options, const char** error) {
  *options = CheckOptions{};
  options->seconds = DefaultCheckSeconds;
  options->signal = TestSignal{SignalSine, DefaultSignalFrequency, DefaultSignalAmplitude};
  bool signalGiven = false;
  for (int i = 1; i < argc; ++i) {
    const char* option = argv[i];
    // Null after the last argument. The value parsers refuse null, so an option without its value
    // fails like one with a bad value.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    bool valid = true;
    if (std::strcmp(option, "--help") == 0 || std::strcmp(option, "-h") == 0 ||
        std::strcmp(option, "/?") == 0) {
      options->help = true;
      // Skips the ++i at the loop's end, as this option has no value to step over.
      continue;
    } else if (std::strcmp(option, "--version") == 0) {
      options->version = true;
      continue;
    } else if (std::strcmp(option, "--force") == 0) {
      options->force = true;
      continue;
    } else if (std::strcmp(option, "--seconds") == 0) {
      valid = parseWhole(value, 1, MaxCheckSeconds, &options->seconds);
      *error = "--seconds takes a whole number from 1 to 86400";
    } else if (std::strcmp(option, "--play") == 0) {
      valid = parseChannels(value, options->playChannel);
      options->play = true;
      *error = "--play takes channels 0 to 7, such as 0, 0-3 or 0,2,5";
    } else if (std::strcmp(option, "--signal") == 0) {
      valid = parseShape(value, &options->signal.shape);
      signalGiven = true;
      *error = "--signal takes sine, ramp or constant";
    } else if (std::strcmp(option, "--frequency") == 0) {
      valid = parseNumber(value, MinSignalFrequency, MaxSignalFrequency,
                          &options->signal.frequency);
      // parseNumber accepts the low limit itself, while a frequency has to be above zero.
      valid = valid && options->signal.frequency > 0.0;
      signalGiven = true;
      *error = "--frequency takes hertz above 0 and up to 100 (half the output step rate)";
    } else if (std::strcmp(option, "--amplitude") == 0) {
      valid = parseNumber(value, -MaxSignalAmplitude, MaxSignalAmplitude,
                          &options->signal.amplitude);
      signalGiven = true;
      *error = "--amplitude takes volts from -10 to 10";
    } else if (std::strcmp(option, "--record") == 0) {
      valid = value != nullptr && *value != '\0';
      // Points into argv and is not a copy.
      options->recordPath = value;
      *error = "--record takes a file name";
    } else {
      // Static because the caller reads `error` after this returns. The fixed words, at most 60
      // characters of the argument and the null take 78 of the 96 bytes.
      static char unknown[96];
      std::snprintf(unknown, sizeof unknown, "unknown argument %.60s", option);
      *error = unknown;
      return false;
    }
    if (!valid) return false;
    ++i;  // the option's value
  }
  *error = nullptr;
  // Help and version are exempt from the --play rule, but not from the loop: a bad argument beside
  // --help has already failed the call.
  if (options->help || options->version) return true;
  if ((signalGiven || options->recordPath != nullptr) && !options->play) {
    *error = "--signal, --frequency, --amplitude and --record need --play";
    return false;
  }
  *error = nullptr;
  return true;
}
