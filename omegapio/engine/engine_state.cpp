// The library's one state record.
#include "OutputEngineState.h"

// All zero at load but stopRequested: no run is under way until a start clears it.
// Constant-initialised, so it is ready before any code of the library runs.
OutputEngineState engine = {
    {},       // queues
    0,        // holdOutput
    {0},      // clockDivider
    0,        // tickCountdown
    {0},      // catchUpLevel
    0,        // stepsUntilClockCheck
    0,        // lastClockCheck
    {1},      // stopRequested
    0,        // channelCount
    {},       // channelScale
    0,        // driverInitStatus
    0,        // boardCount
    0,        // boardNumber
    0,        // driverStatus
    0,        // ioBase
    {},       // configValues
    0,        // interruptSource
    0,        // interruptActiveMode
    nullptr,  // interruptEvent
    nullptr,  // outputThread
};
