// The reader's number path for a C++ library without floating-point from_chars.
#include "number_field.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

const char* fastNumberField(const char* p, const char* end, double* number, bool* inRange) {
  const char* digits = p < end && *p == '-' ? p + 1 : p;
  if (digits == end || *digits == '+' || *digits == ' ' || (*digits >= '\t' && *digits <= '\r')) {
    return nullptr;
  }
  if (digits + 1 < end && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    *number = p == digits ? 0.0 : -0.0;
    *inRange = true;
    return digits + 1;
  }
  // Most numbers of a recording ("%.6f", "%.9g") fit in 19 digits with an exponent of ten
  // within 22: the digits, exact as a double up to 2^53, times or over the exact power of ten
  // are the one correctly rounded double (Clinger's fast path), several times faster than
  // this strtod. Anything else goes to strtod.
  static const double Powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  uint64_t mantissa = 0;
  int digitCount = 0, exponent = 0;
  const char* q = digits;
  for (; q < end && *q >= '0' && *q <= '9'; ++q, ++digitCount) mantissa = mantissa * 10 + (*q - '0');
  if (q < end && *q == '.') {
    for (++q; q < end && *q >= '0' && *q <= '9'; ++q, ++digitCount, --exponent) {
      mantissa = mantissa * 10 + (*q - '0');
    }
  }
  bool fast = digitCount > 0 && digitCount <= 19 && mantissa <= (uint64_t{1} << 53);
  if (fast && q < end && (*q == 'e' || *q == 'E')) {
    const char* e = q + 1;
    const bool negative = e < end && *e == '-';
    if (e < end && (*e == '-' || *e == '+')) ++e;
    int written = 0, n = 0;
    for (; e < end && *e >= '0' && *e <= '9'; ++e, ++n) {
      if (written < 100000) written = written * 10 + (*e - '0');  // beyond: not the fast path
    }
    fast = n > 0;
    exponent += negative ? -written : written;
    q = e;
  }
  if (fast && exponent >= -22 && exponent <= 22) {
    const double m = static_cast<double>(mantissa);
    const double v = exponent < 0 ? m / Powers[-exponent] : m * Powers[exponent];
    *number = p == digits ? v : -v;
    *inRange = true;
    return q;
  }
  // The field ends before `end` (every line ends in '\n'), so strtod stops inside the line.
  char* after = nullptr;
  errno = 0;
  *number = strtod(p, &after);
  if (after == p) return nullptr;
  *inRange = !(errno == ERANGE && (std::isinf(*number) || *number == 0.0));
  return after;
}
