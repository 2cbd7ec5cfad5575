// Settings of the simulated board, read from the environment at each use.
#include "sim_state.h"

#include <cstdlib>

bool simEnvFlag(const char* name) {
  char text[16];
  return simEnvText(name, text, sizeof text) && !(text[0] == '0' && text[1] == '\0');
}

double simInterruptRateFactor() {
  char text[16];
  if (!simEnvText("QOR_SIM_INTERRUPT_RATE_FACTOR", text, sizeof text)) return 1.0;
  char* end = nullptr;
  const double factor = std::strtod(text, &end);
  if (*end != '\0' || !(factor >= MinInterruptRateFactor && factor <= MaxInterruptRateFactor)) {
    return 1.0;
  }
  return factor;
}
