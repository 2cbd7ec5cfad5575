// Writes a recording in the library's own line form (QOR_OMEGAPIO_RECORD: "%.6f,%u,%.9g" per
// value and its '#' lines), of about a given size, fast: for the viewer's tests and benchmarks
// on recordings of a day and more. Eight channels stepped every 5 ms (every 97th step 5.25 ms),
// a recorded hold of 0.5 s every 100 s, catch-up for 20 s of every 300 s at 4.5 ms, a clock
// check every 24000 steps; each channel a sine of its own frequency in volts, from millivolts.
// Usage: make_library_recording <megabytes> <out.csv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int Channels = 8;
constexpr int Period = 800;  // steps of one period of the slowest channel's sine

char* putNumber(char* p, unsigned long long n) {
  char digits[24];
  int k = 0;
  do {
    digits[k++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (k > 0) *p++ = digits[--k];
  return p;
}

// Microseconds as the library prints seconds: "%.6f".
char* putTime(char* p, long long micros) {
  p = putNumber(p, static_cast<unsigned long long>(micros / 1000000));
  *p++ = '.';
  long long fraction = micros % 1000000;
  for (long long d = 100000; d != 0; d /= 10) {
    *p++ = static_cast<char>('0' + fraction / d);
    fraction %= d;
  }
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: make_library_recording <megabytes> <out.csv>\n");
    return 2;
  }
  const unsigned long long bytes = strtoull(argv[1], nullptr, 10) * 1000000ull;
  FILE* out = fopen(argv[2], "wb");
  if (out == nullptr) {
    fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  // ",c,value\n" of every channel at every step of a period, as "%u,%.9g" gives them.
  std::vector<std::string> tails(Channels * Period);
  for (int k = 0; k < Period; ++k) {
    for (int c = 0; c < Channels; ++c) {
      const double phase = 2.0 * M_PI * (c + 1) * k / Period;
      const float volts = static_cast<float>(std::lround(5000.0 * std::sin(phase)) * 0.001);
      char text[64];
      snprintf(text, sizeof text, ",%d,%.9g\n", c, static_cast<double>(volts));
      tails[k * Channels + c] = text;
    }
  }
  static char buffer[1 << 22];
  char* p = buffer;
  unsigned long long written = 0;
  const auto flush = [&]() {
    written += static_cast<unsigned long long>(p - buffer);
    const bool ok = fwrite(buffer, 1, static_cast<size_t>(p - buffer), out) == static_cast<size_t>(p - buffer);
    p = buffer;
    return ok;
  };
  const auto line = [&](long long micros, const char* kind, const char* rest) {
    p += sprintf(p, "#%s,", kind);
    p = putTime(p, micros);
    p += sprintf(p, "%s\n", rest);
  };
  p += sprintf(p, "time_s,channel,value\n");
  line(0, "start", ",8,2027-01-03T00:00:00Z");
  line(0, "part", ",1,1");
  line(0, "catchup", ",0,20");
  long long micros = 5000;
  for (long long step = 0; written + static_cast<unsigned long long>(p - buffer) < bytes; ++step) {
    if (p - buffer > static_cast<long>(sizeof buffer) - 4096 && !flush()) return 1;
    const long long second = micros / 1000000;
    const long long inPeriod = second % 300;
    if (step % 24000 == 23999) line(micros, "clockcheck", step % 48000 == 47999 ? ",120,19" : ",120,20");
    for (int c = 0; c < Channels; ++c) {
      p = putTime(p, micros);
      const std::string& tail = tails[(step % Period) * Channels + c];
      memcpy(p, tail.data(), tail.size());
      p += tail.size();
    }
    long long interval = step % 97 == 0 ? 5250 : 5000;
    if (inPeriod >= 200 && inPeriod < 220) interval = 4500;
    const long long next = micros + interval;
    if (second % 300 == 199 && next / 1000000 == second + 1) line(next, "catchup", ",1,19");
    if (second % 300 == 219 && next / 1000000 == second + 1) line(next, "catchup", ",0,20");
    if (second % 100 == 50 && (micros % 1000000) < interval) {
      line(micros + 1, "hold", ",on,3");
      micros += 500000;
      line(micros, "hold", ",off");
    }
    micros = next > micros ? next : micros + interval;
  }
  line(micros, "end", ",0");
  return flush() && fclose(out) == 0 ? 0 : 1;
}
