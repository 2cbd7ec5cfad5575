/*
 * Checks JSON by recursive descent, building nothing. One cursor is shared by all the functions:
 * each moves it past what it accepts, and a false return ends the whole check, so nothing rewinds
 * it. Arrays and objects recurse through value(), and the top level then requires that only white
 * space is left.
 */
#include "json_text.h"

#include <cstring>

namespace {

struct Reader {
  const char* p;
  const char* end;
  int depth;
};

void skipSpace(Reader* r) {
  while (r->p < r->end && (*r->p == ' ' || *r->p == '\t' || *r->p == '\n' || *r->p == '\r')) ++r->p;
}

bool literal(Reader* r, const char* word) {
  // The length is compared first because the text is bounded by end, so memcmp can't read past it.
  const size_t n = std::strlen(word);
  if (static_cast<size_t>(r->end - r->p) < n || std::memcmp(r->p, word, n) != 0) return false;
  r->p += n;
  return true;
}

bool digits(Reader* r) {
  const char* start = r->p;
  while (r->p < r->end && *r->p >= '0' && *r->p <= '9') ++r->p;
  return r->p > start;
}

bool number(Reader* r) {
  if (r->p < r->end && *r->p == '-') ++r->p;
  // A leading zero stands alone: for "01" the cursor stops at the 1, which the caller then refuses
  // as neither a comma, a close nor the end.
  if (r->p < r->end && *r->p == '0') {
    ++r->p;
  } else if (!digits(r)) {
    return false;
  }
  if (r->p < r->end && *r->p == '.') {
    ++r->p;
    if (!digits(r)) return false;
  }
  if (r->p < r->end && (*r->p == 'e' || *r->p == 'E')) {
    ++r->p;
    if (r->p < r->end && (*r->p == '+' || *r->p == '-')) ++r->p;
    if (!digits(r)) return false;
  }
  return true;
}

bool string(Reader* r) {
  if (r->p == r->end || *r->p != '"') return false;
  for (++r->p; r->p < r->end; ++r->p) {
    // Unsigned, so that UTF-8 bytes from 0x80 up don't turn negative and fail as control
    // characters.
    const unsigned char c = static_cast<unsigned char>(*r->p);
    if (c == '"') {
      ++r->p;
      return true;
    }
    if (c < 0x20) return false;
    if (c != '\\') continue;
    if (++r->p == r->end) return false;
    if (*r->p == 'u') {
      for (int k = 0; k < 4; ++k) {
        if (++r->p == r->end || !std::strchr("0123456789abcdefABCDEF", *r->p)) return false;
      }
    } else if (!std::strchr("\"\\/bfnrt", *r->p)) {
      return false;
    }
  }
  return false;
}

bool value(Reader* r);

bool sequence(Reader* r, char close, bool members) {
  ++r->p;
  skipSpace(r);
  if (r->p < r->end && *r->p == close) {
    ++r->p;
    return true;
  }
  for (;;) {
    if (members) {
      if (!string(r)) return false;
      skipSpace(r);
      if (r->p == r->end || *r->p != ':') return false;
      ++r->p;
    }
    if (!value(r)) return false;
    skipSpace(r);
    if (r->p == r->end) return false;
    if (*r->p == close) {
      ++r->p;
      return true;
    }
    if (*r->p != ',') return false;
    ++r->p;
    // A close isn't looked for after a comma, so "[1,]" fails in value() at the bracket.
    skipSpace(r);
  }
}

bool value(Reader* r) {
  skipSpace(r);
  // Bounds the recursion, and so the stack: 64 nested arrays pass if the innermost is empty, but a
  // value inside it would be the 65th level.
  if (r->p == r->end || ++r->depth > 64) return false;
  bool ok;
  switch (*r->p) {
    case '{': ok = sequence(r, '}', true); break;
    case '[': ok = sequence(r, ']', false); break;
    case '"': ok = string(r); break;
    case 't': ok = literal(r, "true"); break;
    case 'f': ok = literal(r, "false"); break;
    case 'n': ok = literal(r, "null"); break;
    // Any other character ends here too, and fails for want of a digit.
    default: ok = number(r); break;
  }
  --r->depth;
  return ok;
}

}  // namespace

bool isJsonText(const std::string& text) {
  Reader r{text.data(), text.data() + text.size(), 0};
  if (!value(&r)) return false;
  skipSpace(&r);
  return r.p == r.end;
}
