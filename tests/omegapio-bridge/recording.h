// The simulated board's recording (QOR_SIM_CSV) as the tests of the 64-bit DLL read it.
#pragma once

#include <string>
#include <vector>

struct Recorded {
  double seconds;
  int channel;
  std::string value;  // as written, %.9g
};

// Every complete line after the header; false when the file cannot be read.
bool readRecording(const char* path, std::vector<Recorded>* out);
// Whether the last value recorded on each of channels 0 .. channels - 1 is 0.
bool endsWithZeros(const std::vector<Recorded>& recording, int channels);
