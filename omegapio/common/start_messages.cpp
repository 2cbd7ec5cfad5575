/*
 * Gives the text for start results: a code picks a constant string from a table, while the
 * board-in-use warning is formatted into the caller's buffer.
 */
#include "start_messages.h"

#include <cstdio>

namespace {

// The index is the start code, so entries must keep their order and a new one goes last.
const char* const startMessages[] = {
    "",
    "Error: Already initialized, call apiCleanup first.\n",
    "Error: PIODA_DriverInit (OME-PIO-DA8 board missing?)\n",
    "Error: PIODA_SearchCard (OME-PIO-DA8 board missing?)\n",
    "Error: PIODA_GetConfigAddressSpace\n",
    "Error: PIODA_IntInstall\n",
    "Error: CreateThread\n",
    "Error: Channel count above 8\n",
    "Error: Board timer not ready\n",
    "Error: CreateEventA\n",
};

}  // namespace

const char* startFailureMessage(int32_t code) {
  const int32_t known = static_cast<int32_t>(sizeof startMessages / sizeof startMessages[0]);
  // With ten entries, -1 and 10 both give the empty string instead of reading outside the table.
  return code >= 0 && code < known ? startMessages[code] : "";
}

void formatBoardInUse(char* out, size_t size, uint32_t processId) {
  if (processId != 0) {
    std::snprintf(out, size, "Warning: the OME-PIO-DA8 board is in use by process %lu: both now"
                  " drive it\n", static_cast<unsigned long>(processId));
  } else {
    std::snprintf(out, size, "Warning: the OME-PIO-DA8 board is in use by another process: both"
                  " now drive it\n");
  }
}
