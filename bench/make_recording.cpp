// Writes a recording as the simulated board writes one (QOR_SIM_CSV: "%.6f,%u,%.9g" per value),
// of a given number of lines on 8 channels, for plot-recording's benchmark: steps every 5 ms with
// some at 5.25 ms (lost interrupts), 20 s of catch-up at 4.5 ms every 300 s, a hold of 0.5 s
// every 100 s; each channel a sine of its own frequency in volts, as floats from millivolts.
// Usage: make_recording <lines> <out.csv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: make_recording <lines> <out.csv>\n");
    return 2;
  }
  const long long lines = atoll(argv[1]);
  FILE* out = fopen(argv[2], "w");
  if (out == nullptr) {
    fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  static char buffer[1 << 20];
  setvbuf(out, buffer, _IOFBF, sizeof buffer);
  fputs("time_s,channel,value\n", out);
  long long micros = 1000000, written = 0;
  for (long long step = 0; written < lines; ++step) {
    for (unsigned c = 0; c < 8 && written < lines; ++c, ++written) {
      const double phase = 2.0 * M_PI * (c + 1) * 0.25 * static_cast<double>(step) / 200.0;
      const float volts = static_cast<float>(std::lround(5000.0 * std::sin(phase)) * 0.001);
      fprintf(out, "%.6f,%u,%.9g\n", (micros + 2 * c) / 1e6, c, volts);
    }
    const long long second = micros / 1000000;
    long long interval = step % 97 == 0 ? 5250 : 5000;
    if (second % 300 >= 200 && second % 300 < 220) interval = 4500;
    if (step % 20000 == 19999) interval = 500000;
    micros += interval;
  }
  return fclose(out) == 0 ? 0 : 1;
}
