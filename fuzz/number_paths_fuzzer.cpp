// The reader's two ways of reading a number of a line against each other: the fast path with
// its strtod fallback (the page's WebAssembly build, which has no floating-point from_chars)
// and std::from_chars (the native reader). For any text, both must see a number or none, end
// it at the same character, agree on whether it is in range and give the same double, bit for
// bit. The fast path is the reader's own (number_field.cpp).
#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "failure.h"
#include "number_field.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A field as the reader meets it: within a line that ends in '\n'.
  std::vector<char> line(data, data + size);
  line.push_back('\n');
  const char* p = line.data();
  const char* end = p + line.size();

  double fast = 0;
  bool fastInRange = false;
  const char* fastEnd = fastNumberField(p, end, &fast, &fastInRange);

  double exact = 0;
  const std::from_chars_result r = std::from_chars(p, end, exact);
  const char* exactEnd = r.ec == std::errc::invalid_argument ? nullptr : r.ptr;
  const bool exactInRange = r.ec == std::errc();

  const std::string text(p, std::min<size_t>(size, 80));
  FUZZ_CHECK(fastEnd == exactEnd, "\"%s\": fast path ends at %td, from_chars at %td", text.c_str(),
             fastEnd ? fastEnd - p : -1, exactEnd ? exactEnd - p : -1);
  if (fastEnd == nullptr) return 0;
  FUZZ_CHECK(fastInRange == exactInRange, "\"%s\": in range: fast path %d, from_chars %d",
             text.c_str(), fastInRange, exactInRange);
  if (!fastInRange) return 0;
  FUZZ_CHECK(std::memcmp(&fast, &exact, sizeof fast) == 0 || (std::isnan(fast) && std::isnan(exact)),
             "\"%s\": fast path %.17g, from_chars %.17g", text.c_str(), fast, exact);
  return 0;
}
