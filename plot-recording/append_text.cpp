/*
 * Appends formatted text to a string, and turns raw recording bytes into short printable text.
 */
#include "append_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void appendf(std::string* out, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // vsnprintf returns the length the whole text needs, so a longer one is cut to the 255
  // characters that fit.
  out->append(text, n < static_cast<int>(sizeof text) ? n : sizeof text - 1);
}

std::string shownText(const char* text, const char* end) {
  std::string out;
  for (const char* p = text; p < end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    char piece[5] = {static_cast<char>(c), '\0'};
    if (c == '\\') {
      piece[1] = '\\';
      piece[2] = '\0';
    } else if (c < 0x20 || c >= 0x7f) {
      snprintf(piece, sizeof piece, "\\x%02x", c);
    }
    const size_t n = strlen(piece);
    // Checked per piece, so no escape is split: at 198 characters \x1b needs 4 more, and the
    // result is those 198 and "...".
    if (out.size() + n > ShownChars) return out + "...";
    out.append(piece, n);
  }
  return out;
}
