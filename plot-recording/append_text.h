// printf-style appending to a std::string: the summary and the gnuplot script are built so.
// And text of the recording as the messages and the summary show it.
#pragma once
#include <cstddef>
#include <string>

void appendf(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The bytes from `text` to `end` as printable ASCII, at most ShownChars characters ("..." at the
// end where more follow): a byte that is not printable ASCII as \xNN, a backslash as \\. A
// crafted file reaches no terminal with ESC or BEL, nor a page with a line of any length.
constexpr size_t ShownChars = 200;
std::string shownText(const char* text, const char* end);
