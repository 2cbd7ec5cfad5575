// The line each start code prints. One table for every build: the DLL that runs the engine
// in-process prints it from startBoard; the 64-bit DLL prints it in the JVM's process for the
// code its helper's start returned.
#pragma once

#include <cstddef>
#include <cstdint>

// The message of a start code from 1 to 9, ending with its line feed; "" for 0 and for codes
// it does not know.
const char* startFailureMessage(int32_t code);
// The line of a start on a board that another process has marked as in use (0: that
// process is not known); the start goes on as it would, with its own code.
void formatBoardInUse(char* out, size_t size, uint32_t processId);
