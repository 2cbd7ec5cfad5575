// Bringing the board into and out of service. Java caller's thread only.
#pragma once

#include <cstdint>

// Start codes returned by startBoard.
enum StartCode : int32_t {
  StartOk = 0,
  StartAlreadyRunning = 1,
  StartDriverInitFailed = 2,
  StartNoBoard = 3,
  StartConfigFailed = 4,
  StartIntInstallFailed = 5,
  StartThreadFailed = 6,
  StartTooManyChannels = 7,
  StartTimerNotReady = 8,
  StartEventFailed = 9,
};

int32_t startBoard(int32_t channelCount, const double factors[8]);
// Returns pioDriverClose's result unchanged.
uint16_t stopBoard();
// False when the timer-ready bit has not read 1 within one second.
bool programBoardTimer(uint16_t boardNumber, uint32_t ioBase);
void reportError(const char* message);
// The last start's line about a board that another process marked as in use, or "".
const char* boardInUseLine();
