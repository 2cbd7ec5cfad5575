// The reader's fallback for a C++ library without floating-point from_chars (the viewer page's
// WebAssembly build): strtod, held to from_chars' rules: no leading blank or '+', no hex form
// ("0x1" is the number 0 followed by 'x'), out of range beyond a double and below its least
// denormal (a denormal is in range); a fast exact path for the usual forms. Returns the
// number's end, nullptr for no number; the field must end before `end`. The viewer's tests
// compare it with the native reader on every recording they give, the fuzz target
// number-paths with from_chars on any input.
#pragma once

const char* fastNumberField(const char* p, const char* end, double* number, bool* inRange);
