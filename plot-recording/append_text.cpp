/*
 * Formats into a 256-byte buffer and appends that, so one call adds at most 255 characters.
 */
#include "append_text.h"

#include <cstdarg>
#include <cstdio>

void appendf(std::string* out, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  out->append(text, n < static_cast<int>(sizeof text) ? n : sizeof text - 1);
}
