// Settings of the simulated board, read from the environment at each use.
#include "sim_state.h"

#include <cstdlib>

bool simEnvFlag(const char* name) {
  char text[16];
  return simEnvText(name, text, sizeof text) && !(text[0] == '0' && text[1] == '\0');
}

uint32_t simInterruptRateFactor() {
  char text[16];
  if (!simEnvText("QOR_SIM_INTERRUPT_RATE_FACTOR", text, sizeof text)) return 1;
  char* end = nullptr;
  const unsigned long factor = std::strtoul(text, &end, 10);
  if (*end != '\0' || factor < 1 || factor > MaxInterruptRateFactor) return 1;
  return static_cast<uint32_t>(factor);
}
