// Bringing the board into and out of service. Java caller's thread only; the Java side
// never runs a start and a stop at the same time.
#include "board.h"

#include <cstdio>

#include "board_mark.h"
#include "OutputEngineState.h"
#include "board_timer.h"
#include "channel_queues.h"
#include "output_thread.h"
#include "pioda.h"
#include "platform.h"
#include "recording.h"
#include "start_messages.h"

namespace {

char inUseLine[128];

int32_t failStart(StartCode code) {
  reportError(startFailureMessage(code));
  return code;
}

// A start that marked the board and failed: the board is free again.
int32_t failMarkedStart(StartCode code) {
  releaseBoardMark();
  return failStart(code);
}

}  // namespace

void reportError(const char* message) {
  // The message is the format: none of them holds a directive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
  std::printf(message);
#pragma GCC diagnostic pop
  // Out at once: a JVM writes its own output past this runtime's buffer, so a line left in
  // it would reach a file or a pipe after everything printed later, or only at the exit.
  std::fflush(stdout);
}

bool programBoardTimer(uint16_t boardNumber, uint32_t ioBase) {
  programTimerCounter(boardNumber);
  uint32_t reads = 0;
  return awaitTimerReady(ioBase, &reads);
}

int32_t startBoard(int32_t channelCount, const double factors[8]) {
  inUseLine[0] = '\0';  // a start refused below has none to hand on
  if (engine.stopRequested.load() == 0) return failStart(StartAlreadyRunning);
  if (channelCount > MaxChannels) return failStart(StartTooManyChannels);

  // Another process's run on the board is told, not refused: callers rely on the codes.
  uint32_t heldBy = 0;
  if (!takeBoardMark(0, &heldBy)) {
    formatBoardInUse(inUseLine, sizeof inUseLine, heldBy);
    reportError(inUseLine);
  }

  // Whatever a failed start left open goes first; harmless when nothing is.
  pioDriverClose();
  pioInterruptRemove();

  engine.channelCount = channelCount < 0 ? 0 : channelCount;
  for (int k = 0; k < MaxChannels; ++k) engine.channelScale[k] = factors[k];
  resetQueues();

  engine.driverInitStatus = PIODA_DriverInit();
  if (engine.driverInitStatus != 0) return failMarkedStart(StartDriverInitFailed);

  PIODA_SearchCard(&engine.boardCount, PiodaCardId);
  if (engine.boardCount == 0) return failMarkedStart(StartNoBoard);

  engine.boardNumber = 0;
  uint32_t* config = engine.configValues;
  engine.driverStatus = PIODA_GetConfigAddressSpace(engine.boardNumber, &engine.ioBase, &config[0],
                                                    &config[1], &config[2], &config[3], &config[4],
                                                    &config[5]);
  if (engine.driverStatus != 0) return failMarkedStart(StartConfigFailed);

  engine.interruptActiveMode = 0;
  engine.interruptSource = 0;
  if (!programBoardTimer(engine.boardNumber, engine.ioBase)) {
    return failMarkedStart(StartTimerNotReady);
  }

  engine.interruptEvent = platformCreateEvent();
  if (engine.interruptEvent == nullptr) return failMarkedStart(StartEventFailed);

  resetPacing();

  engine.driverStatus = PIODA_IntInstall(engine.boardNumber, &engine.interruptEvent,
                                         engine.interruptSource, engine.interruptActiveMode);
  if (engine.driverStatus != 0) {
    platformCloseEvent(engine.interruptEvent);
    engine.interruptEvent = nullptr;
    return failMarkedStart(StartIntInstallFailed);
  }

  // Cleared before the thread exists, so the thread finds it clear from its first test.
  engine.stopRequested.store(0);
  recordingStartFromEnvironment(engine.channelCount);
  // Raised: its late wake-ups merge interrupts and slow the signal down.
  engine.outputThread = platformStartThread(outputThreadMain, ThreadTimeCritical, "qor-output");
  if (engine.outputThread == nullptr) {
    recordingStop();
    // Back to stopped, so that the next start goes ahead.
    engine.stopRequested.store(1);
    pioInterruptRemove();
    platformCloseEvent(engine.interruptEvent);
    engine.interruptEvent = nullptr;
    return failMarkedStart(StartThreadFailed);
  }
  return StartOk;
}

uint16_t stopBoard() {
  if (engine.stopRequested.load() == 0) {
    engine.stopRequested.store(1);
    // The thread writes its zeros, removes the interrupt and closes the event; nothing it
    // uses is freed or closed before it has ended.
    platformJoinThread(engine.outputThread);
    engine.outputThread = nullptr;
    recordingStop();
  }
  drainQueues();
  const uint16_t closed = pioDriverClose();
  releaseBoardMark();
  return closed;
}

const char* boardInUseLine() { return inUseLine; }
