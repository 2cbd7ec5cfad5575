// A program that holds the board through the library, as a JVM streaming on it would: loads
// the DLL named (qoromegapiox86win.dll, or in 64 bits qoromegapioamd64win.dll), starts the
// board with one channel, says so, stops it at the first line on its standard input (or at
// its end), and ends when its standard input ends, or when it is killed.
//   board_holder.exe DLL
#include <windows.h>

#include <cstdio>

#include "omegapio_client.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // The DLL prints through this same C runtime: its lines then come in order with these.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  OmegaPio pio{};
  if (!loadOmegaPio(argv[1], &pio)) return 1;
  const double factors[8] = {1e-4, 1e-4, 1e-4, 1e-4, 1e-4, 1e-4, 1e-4, 1e-4};
  const jint code = initBoard(pio, 1, factors);
  std::printf("holder: process %lu, start code %d\n", GetCurrentProcessId(), code);
  char line[64];
  const bool more = std::fgets(line, sizeof line, stdin) != nullptr;
  std::printf("holder: stopped, %d\n", cleanupBoard(pio));
  while (more && std::fgets(line, sizeof line, stdin) != nullptr) {
  }
  return 0;
}
