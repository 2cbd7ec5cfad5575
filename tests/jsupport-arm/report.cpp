/*
 * Compares values, tallies the outcomes in two counters shared by all checks, and writes a line
 * only for a failure, until reportSummary prints both totals.
 */
#include "report.h"

namespace {
unsigned long long passed = 0, failed = 0;

unsigned textLength(const char* s) {
  unsigned n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

void writeText(const char* s) { writeOut(s, textLength(s)); }

// Decimal by subtraction: ARMv4T has no divide instruction to lean on.
void writeNumber(unsigned long long v) {
  static const unsigned long long kPowers[] = {
      10000000000000000000ull, 1000000000000000000ull, 100000000000000000ull,
      10000000000000000ull, 1000000000000000ull, 100000000000000ull, 10000000000000ull,
      1000000000000ull, 100000000000ull, 10000000000ull, 1000000000ull, 100000000ull,
      10000000ull, 1000000ull, 100000ull, 10000ull, 1000ull, 100ull, 10ull, 1ull};
  char digits[21];
  unsigned n = 0;
  // Each power fits at most 9 times into what is left, so d stays a digit: 305 yields 3, 0 and 5
  // after its leading zeros.
  for (unsigned long long power : kPowers) {
    char d = '0';
    while (v >= power) {
      v -= power;
      ++d;
    }
    // Leading zeros are skipped while n is 0, but the units digit is kept so that 0 prints as one
    // digit.
    if (d != '0' || n != 0 || power == 1) digits[n++] = d;
  }
  writeOut(digits, n);
}
}  // namespace

// Signed arguments are converted to unsigned, so a result of -1 prints as 18446744073709551615.
bool checkEqual(const char* what, unsigned long long got, unsigned long long want) {
  if (got == want) {
    ++passed;
    return true;
  }
  ++failed;
  writeText(what);
  writeText(": got ");
  writeNumber(got);
  writeText(", want ");
  writeNumber(want);
  writeText("\n");
  return false;
}

bool checkTrue(const char* what, bool ok) {
  if (ok) {
    ++passed;
    return true;
  }
  ++failed;
  writeText(what);
  writeText(": failed\n");
  return false;
}

int reportSummary() {
  writeNumber(passed);
  writeText(" passed, ");
  writeNumber(failed);
  writeText(" failed\n");
  return failed == 0 ? 0 : 1;
}
