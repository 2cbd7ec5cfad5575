/*
 * Gives the wording for a check's final status, which finish in check_main.cpp prints in the
 * verdict line beside the same status as a number.
 */
#include "check_status.h"

const char* checkVerdict(CheckStatus status) {
  switch (status) {
    case CheckOk: return "OK: driver, board and interrupts work, and this PC keeps the pace";
    // Shared by several causes, such as a failed CreateEventA or a recording that cannot be
    // opened; main and startSteps print the actual reason before the verdict.
    case CheckOwnFailure: return "the check itself could not run (see above)";
    case CheckBadArguments: return "bad arguments";
    case CheckDriverNotFound: return "PIODA.dll not found";
    case CheckDriverNotLoaded: return "PIODA.dll found but it does not load";
    case CheckDriverIncomplete: return "PIODA.dll lacks functions the library needs";
    case CheckDriverOpenFailed: return "the driver does not open (PIODA_DriverInit)";
    case CheckNoBoard: return "no OME-PIO-DA8 board found (PIODA_SearchCard)";
    case CheckIoBaseFailed: return "board 0's I/O base not had (PIODA_GetConfigAddressSpace)";
    case CheckTimerNotReady: return "the board's timer does not report ready";
    case CheckInterruptInstallFailed: return "the interrupt does not install (PIODA_IntInstall)";
    case CheckNoInterrupts: return "interrupts missing";
    case CheckRateFar: return "the board's timer is off its rate of 4000 interrupts a second";
    case CheckCannotKeepUp: return "this PC cannot keep up with the interrupts";
    case CheckStopped: return "stopped before the end";
    case CheckBoardInUse: return "the board is in use by an application";
  }
  // Reached by a value that has no case above, so the caller's printf gets a string in any event.
  return "?";
}
