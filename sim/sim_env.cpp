// Settings of the simulated board, read from the environment at each use.
#include "sim_state.h"

bool simEnvFlag(const char* name) {
  char text[16];
  return simEnvText(name, text, sizeof text) && !(text[0] == '0' && text[1] == '\0');
}
