// Parsers for the fields of a recording line, written for speed: one pass over millions of
// lines must take less time than a plain awk sum of the values. Each returns the position
// after the field, or nullptr when the field is malformed; every line ends in '\n', so no
// parser runs past the buffer.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <limits>

inline bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Seconds with up to 6 decimals (%.6f) as whole microseconds; further decimals are dropped.
inline const char* parseMicros(const char* p, int64_t* micros) {
  int64_t whole = 0;
  int digits = 0;
  for (; isDigit(*p); ++p, ++digits) {
    if (digits == 12) return nullptr;  // beyond any recording's length
    whole = whole * 10 + (*p - '0');
  }
  int64_t fraction = 0;
  int decimals = 0;
  if (*p == '.') {
    for (++p; isDigit(*p); ++p, ++decimals) {
      if (decimals < 6) fraction = fraction * 10 + (*p - '0');
    }
  }
  if (digits + decimals == 0) return nullptr;
  for (int d = decimals; d < 6; ++d) fraction *= 10;
  *micros = whole * 1000000 + fraction;
  return p;
}

// A whole number, sign allowed, so that "-1" and "12" can be named as channels out of range.
inline const char* parseChannel(const char* p, int* channel) {
  const bool negative = *p == '-';
  if (negative) ++p;
  if (!isDigit(*p)) return nullptr;
  int n = 0;
  for (; isDigit(*p); ++p) {
    if (n < 1000000) n = n * 10 + (*p - '0');
  }
  *channel = negative ? -n : n;
  return p;
}

inline bool matchWord(const char* p, const char* lower) {
  for (; *lower != '\0'; ++p, ++lower) {
    if ((*p | 0x20) != *lower) return false;
  }
  return true;
}

// What %.9g prints: decimal with optional exponent, inf, -inf, nan, -nan (any case).
inline const char* parseValue(const char* p, double* value) {
  const char* start = p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (matchWord(p, "inf")) {
    p += matchWord(p, "infinity") ? 8 : 3;
    *value = negative ? -std::numeric_limits<double>::infinity()
                      : std::numeric_limits<double>::infinity();
    return p;
  }
  if (matchWord(p, "nan")) {
    *value = std::numeric_limits<double>::quiet_NaN();
    p += 3;
    if (*p == '(') {  // nan(ind) and the like, from some C runtimes
      while (*p != ')' && *p != '\n' && *p != ',') ++p;
      if (*p != ')') return nullptr;
      ++p;
    }
    return p;
  }
  uint64_t mantissa = 0;
  int significant = 0, exponent = 0, digits = 0;
  for (; isDigit(*p); ++p, ++digits) {
    if (significant < 19) {
      mantissa = mantissa * 10 + (*p - '0');
      if (mantissa != 0) ++significant;
    } else {
      ++exponent;
    }
  }
  if (*p == '.') {
    for (++p; isDigit(*p); ++p, ++digits) {
      if (significant < 19) {
        mantissa = mantissa * 10 + (*p - '0');
        if (mantissa != 0) ++significant;
        --exponent;
      }
    }
  }
  if (digits == 0) return nullptr;
  if (*p == 'e' || *p == 'E') {
    ++p;
    const bool negativeExp = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (!isDigit(*p)) return nullptr;
    int e = 0;
    for (; isDigit(*p); ++p) {
      if (e < 100000) e = e * 10 + (*p - '0');
    }
    exponent += negativeExp ? -e : e;
  }
  // Exact powers of ten and a mantissa below 2^53 give the correctly rounded result with
  // one operation; anything else (never from %.9g of a float) goes to strtod.
  static const double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  double v;
  if (mantissa < (uint64_t{1} << 53) && exponent >= -22 && exponent <= 22) {
    v = static_cast<double>(mantissa);
    v = exponent < 0 ? v / powers[-exponent] : v * powers[exponent];
  } else {
    v = std::strtod(start, nullptr);
    *value = v;
    return p;
  }
  *value = negative ? -v : v;
  return p;
}
