/*
 * Keeps two file-wide totals of passed and failed checks, prints and flushes each failure as it
 * happens, and turns the totals into the exit code.
 */
#include "checks.h"

#include <cstdarg>
#include <cstdio>

namespace {
int passed = 0;
int failed = 0;
}  // namespace

bool check(bool ok, const char* format, ...) {
  if (ok) {
    ++passed;
    return true;
  }
  ++failed;
  std::printf("FAIL: ");
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::printf("\n");
  std::fflush(stdout);
  return false;
}

int finishChecks() {
  std::printf("%d passed, %d failed\n", passed, failed);
  std::fflush(stdout);
  return failed == 0 ? 0 : 1;
}
