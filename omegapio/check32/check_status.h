// The check program's exit statuses: the first step that failed (docs/field-engineer.md lists
// them).
#pragma once

enum CheckStatus {
  CheckOk = 0,
  CheckOwnFailure = 1,           // a Windows call of the check itself, or the recording file
  CheckBadArguments = 2,
  CheckDriverNotFound = 3,
  CheckDriverNotLoaded = 4,      // found, but Windows did not load it
  CheckDriverIncomplete = 5,     // one of the nine functions is missing
  CheckDriverOpenFailed = 6,     // PIODA_DriverInit
  CheckNoBoard = 7,              // PIODA_SearchCard
  CheckIoBaseFailed = 8,         // PIODA_GetConfigAddressSpace
  CheckTimerNotReady = 9,
  CheckInterruptInstallFailed = 10,  // PIODA_IntInstall
  CheckNoInterrupts = 11,
  CheckRateFar = 12,             // the timer interrupts off 4000 times a second
  CheckCannotKeepUp = 13,        // this PC takes too few of the interrupts
  CheckStopped = 14,             // Ctrl+C or the console closed before the end
  CheckBoardInUse = 15,          // a start of the library holds the board (see --force)
};

// The verdict's words for a status, for the last line.
const char* checkVerdict(CheckStatus status);
