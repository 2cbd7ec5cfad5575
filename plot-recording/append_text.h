// printf-style appending to a std::string: the summary and the gnuplot script are built so.
#pragma once
#include <string>

void appendf(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
