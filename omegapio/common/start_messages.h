// The line each start code prints. One table for every build: the DLL that runs the engine
// in-process prints it from startBoard; the 64-bit DLL prints it in the JVM's process for the
// code its helper's start returned.
#pragma once

#include <cstdint>

// The message of a start code from 1 to 9, ending with its line feed; "" for 0 and for codes
// it does not know.
const char* startFailureMessage(int32_t code);
