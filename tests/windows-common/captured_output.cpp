/*
 * Sends the process's stdout to a file and hands it back piece by piece, with a shared offset
 * marking what earlier calls returned.
 */
#include "captured_output.h"

#include <cstdio>

namespace {

const char* captureFile;
long captured;  // bytes of the capture file already looked at

}  // namespace

bool captureOutput(const char* file) {
  captureFile = file;
  captured = 0;
  return std::freopen(file, "wb", stdout) != nullptr;
}

std::string capturedOutput() {
  // The file is read through a second stream, which cannot see text still buffered.
  std::fflush(stdout);
  std::string text;
  if (captureFile == nullptr) return text;
  if (FILE* f = std::fopen(captureFile, "rb")) {
    std::fseek(f, captured, SEEK_SET);
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  captured += static_cast<long>(text.size());
  return text;
}
