// qoromegapiox86check: brings the OME-PIO-DA8 board up step by step as the library's start
// does, says what works, counts the interrupts and can play a test signal. Needs no Java.
// Main thread only, but for the console's stop handler (console_stop.cpp).
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "board.h"
#include "board_mark.h"
#include "board_timer.h"
#include "check_args.h"
#include "check_status.h"
#include "console_stop.h"
#include "count_loop.h"
#include "driver_library.h"
#include "output_thread.h"
#include "pioda.h"
#include "platform.h"
#include "recording_csv.h"
#include "start_messages.h"

namespace {

constexpr uint16_t BoardNumber = 0;  // the library drives board 0 only

// What is open on the board, for leaving it as a stop does.
struct BoardRun {
  // Set before the first driver call, so leaveBoard closes the driver even when opening it failed.
  // It stays false when loadDriver fails, and then no close is tried.
  bool driverCalled;
  // Set only once the install has succeeded, so leaveBoard does not remove an interrupt that was
  // refused.
  bool interruptInstalled;
  // Null until created; leaveBoard closes it even if the install after it failed.
  PlatformEvent event;
};

const char* okOrFailed(uint16_t status) { return status == 0 ? "ok" : "FAILED"; }

void libraryWouldSay(StartCode code) {
  // The format has no newline of its own, so ending the line is up to the message.
  std::printf("  the library's native_init gives start code %d: %s", static_cast<int>(code),
              startFailureMessage(code));
}

// The library's start, one step a line.
CheckStatus startSteps(BoardRun* run) {
  // As every start: whatever a start before left open goes first (harmless when nothing is).
  run->driverCalled = true;
  pioDriverClose();
  pioInterruptRemove();

  uint16_t status = PIODA_DriverInit();
  std::printf("driver open (PIODA_DriverInit): %s, status %u\n", okOrFailed(status), status);
  if (status != 0) {
    libraryWouldSay(StartDriverInitFailed);
    return CheckDriverOpenFailed;
  }
  // Tested after the step's own failure, here and below, so a step that fails while a stop is
  // asked still reports its failure. Returning early needs no cleanup here: `run` tells leaveBoard
  // what to undo.
  if (stopAsked()) return CheckStopped;

  uint16_t boards = 0;
  status = PIODA_SearchCard(&boards, PiodaCardId);
  std::printf("boards found (PIODA_SearchCard, card 0x%X): %u, status %u\n",
              static_cast<unsigned>(PiodaCardId), boards, status);
  // The count decides, not the status, which is only printed: with a board found, a status other
  // than 0 does not end the check.
  if (boards == 0) {
    libraryWouldSay(StartNoBoard);
    return CheckNoBoard;
  }
  if (stopAsked()) return CheckStopped;

  uint32_t ioBase = 0;
  uint32_t config[6] = {};
  status = PIODA_GetConfigAddressSpace(BoardNumber, &ioBase, &config[0], &config[1], &config[2],
                                       &config[3], &config[4], &config[5]);
  std::printf("board 0's I/O base (PIODA_GetConfigAddressSpace): ");
  if (status == 0) std::printf("0x%X, status 0\n", static_cast<unsigned>(ioBase));
  else std::printf("FAILED, status %u\n", status);
  if (status != 0) {
    libraryWouldSay(StartConfigFailed);
    return CheckIoBaseFailed;
  }
  if (stopAsked()) return CheckStopped;

  // A failed status is shown but does not end the check; the ready bit awaited next decides
  // whether to go on.
  status = programTimerCounter(BoardNumber);
  std::printf("timer programmed (pioSetTimerCounter: counter %u, control 0x%X, count %u): status"
              " %u%s\n", TimerCounter, TimerControl, TimerCount, status,
              status == 0 ? "" : " (the library does not look at it and goes on)");
  const double before = checkSeconds();
  uint32_t reads = 0;
  const bool ready = awaitTimerReady(ioBase, &reads);
  // In seconds; printed times 1e3, so 0.0025 shows as 2.500 ms.
  const double waited = checkSeconds() - before;
  std::printf("timer-ready bit (port 0x%X, bit 0): %s after %u read%s, %.3f ms\n",
              static_cast<unsigned>(ioBase + TimerStatusPortOffset), ready ? "seen" : "NOT SEEN",
              reads, reads == 1 ? "" : "s", waited * 1e3);
  if (!ready) {
    libraryWouldSay(StartTimerNotReady);
    return CheckTimerNotReady;
  }
  if (stopAsked()) return CheckStopped;

  // The event has to exist before the install, which is given its address. That address lies in
  // main's BoardRun, which lives until after leaveBoard.
  run->event = platformCreateEvent();
  if (run->event == nullptr) {
    std::printf("the interrupt event: CreateEventA failed, Windows error %lu\n",
                static_cast<unsigned long>(GetLastError()));
    return CheckOwnFailure;
  }
  status = PIODA_IntInstall(BoardNumber, &run->event, 0, 0);
  std::printf("interrupt installed (PIODA_IntInstall): %s, status %u\n", okOrFailed(status),
              status);
  if (status != 0) {
    libraryWouldSay(StartIntInstallFailed);
    return CheckInterruptInstallFailed;
  }
  run->interruptInstalled = true;
  return stopAsked() ? CheckStopped : CheckOk;
}

void printChannels(const bool channel[MaxChannels]) {
  // Empty before the first channel and a comma from then on. Ranges are written out: 0-3 prints as
  // 0,1,2,3.
  const char* separator = "";
  for (int c = 0; c < MaxChannels; ++c) {
    if (!channel[c]) continue;
    std::printf("%s%d", separator, c);
    separator = ",";
  }
}

const char* shapeName(SignalShape shape) {
  switch (shape) {
    case SignalSine: return "sine";
    case SignalRamp: return "ramp";
    // Leaves the switch for the return below it, so the function returns a name for any value.
    // Without a default, the compiler can warn about a shape that has no case.
    case SignalConstant: break;
  }
  return "constant";
}

CheckStatus countStep(const CheckOptions& options, const BoardRun& run, const PlayPlan& plan,
                      PlayResult* result) {
  if (options.play) {
    std::printf("playing a %s", shapeName(plan.signal.shape));
    if (plan.signal.shape == SignalConstant) std::printf(" of %g V", plan.signal.amplitude);
    else std::printf(" of %g Hz, amplitude %g V", plan.signal.frequency, plan.signal.amplitude);
    std::printf(" on channels ");
    printChannels(plan.channel);
    std::printf(", every %uth interrupt\n", static_cast<unsigned>(NominalDivider));
  }
  HANDLE self = GetCurrentThread();
  // Kept so that the raised priority covers the counting alone; it is put back before the figures
  // are judged and printed.
  const int priorityBefore = GetThreadPriority(self);
  // A refusal does not end the check: the count runs at the old priority and the line below says
  // so.
  const bool raised = SetThreadPriority(self, outputThreadPriority()) != 0;
  std::printf("counting interrupts for %u s at the output thread's priority (time-critical,"
              " %d)%s\n",
              options.seconds, outputThreadPriority(), raised ? "" : ": NOT GIVEN, at the default");
  const InterruptFigures figures = countInterrupts(run.event, options.seconds, plan, result);
  SetThreadPriority(self, priorityBefore);
  const CheckStatus finding = judgeInterrupts(figures);
  printInterruptFigures(figures, finding);
  // A stop outranks the finding, since the count may have been cut short, but the figures up to
  // then are printed all the same.
  return stopAsked() ? CheckStopped : finding;
}

// Leaves the board as the library's stop does: 0.0 on every channel played, the interrupt
// removed, the driver closed.
void leaveBoard(BoardRun* run, const PlayPlan& plan, PlayResult* result) {
  // Runs after a failed or stopped start too: with `run` and `result` still zeroed, nothing below
  // has any effect. The order matters: the zeros are written while the driver is open, the
  // interrupt is removed before its event is closed, and the driver is closed last.
  bool any = false;
  for (uint16_t c = 0; c < MaxChannels; ++c) {
    if (!result->played[c]) continue;
    writeChannel(plan, c, 0.0f);
    // main prints this total for the recording, so the closing zeros are part of it.
    result->valuesWritten += 1;
    any = true;
  }
  if (any) {
    std::printf("0.0 written to channels ");
    printChannels(result->played);
    std::printf("\n");
  }
  if (run->interruptInstalled) {
    pioInterruptRemove();
    std::printf("interrupt removed (pioInterruptRemove)\n");
  }
  if (run->event != nullptr) platformCloseEvent(run->event);
  if (run->driverCalled) {
    std::printf("driver closed (pioDriverClose): status %u\n", pioDriverClose());
  }
}

// The way out of main once the stop handler has been asked for; bad arguments, help and version
// return before that and print no verdict. consoleStopDone comes last, when the verdict is already
// out, and the status doubles as the exit code.
int finish(CheckStatus status) {
  if (status == CheckStopped) {
    std::printf("verdict: %s, by %s (exit status %d)\n", checkVerdict(status), stopCause(), status);
  } else {
    std::printf("verdict: %s (exit status %d)\n", checkVerdict(status), status);
  }
  std::fflush(stdout);
  consoleStopDone();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  startCheckClock();
  CheckOptions options;
  const char* error = nullptr;
  if (!parseCheckOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "qoromegapiox86check: %s\n%s\n", error, CheckUsage);
    return CheckBadArguments;
  }
  if (options.help) {
    printCheckHelp();
    return CheckOk;
  }
  if (options.version) {
    std::printf("qoromegapiox86check %s\n", QOR_VERSION);
    return CheckOk;
  }
  std::setvbuf(stdout, nullptr, _IONBF, 0);  // each step shows as it happens
  std::printf("qoromegapiox86check %s: the OME-PIO-DA8 board and its driver, step by step as"
              " the library starts them\n", QOR_VERSION);
  if (!watchConsoleStop()) {
    std::printf("the console's stop handler: not installed, Windows error %lu\n",
                static_cast<unsigned long>(GetLastError()));
    return finish(CheckOwnFailure);
  }

  // Before the driver is touched: an application's run on the board goes first.
  uint32_t heldBy = 0;
  // With --force the check goes on past a held board; otherwise it ends here, before loadDriver. A
  // held board whose holder is not known gives 0 in heldBy and gets the other wording.
  if (boardMarkHeld(BoardNumber, &heldBy)) {
    if (heldBy != 0) {
      std::printf("the board is in use: process %lu started it through the library"
                  " (qoromegapiox86win.dll, or the 64-bit DLL's helper) and has not stopped it",
                  static_cast<unsigned long>(heldBy));
    } else {
      std::printf("the board is in use: another process started it through the library and has"
                  " not stopped it");
    }
    if (!options.force) {
      std::printf(". Stop that application first, or check all the same with --force.\n");
      return finish(CheckBoardInUse);
    }
    std::printf("; --force: checking all the same, both now drive it.\n");
  }

  // Zeroed, so `record` stays null without --record, which the close further down relies on.
  PlayPlan plan{};
  plan.play = options.play;
  std::memcpy(plan.channel, options.playChannel, sizeof plan.channel);
  plan.signal = options.signal;
  if (options.recordPath != nullptr) {
    // Opened before the driver is loaded, so a path that cannot be written ends the check with the
    // board untouched. Mode "w" empties an existing file.
    plan.record = std::fopen(options.recordPath, "w");
    if (plan.record == nullptr) {
      std::printf("recording: cannot write %s: %s\n", options.recordPath, std::strerror(errno));
      return finish(CheckOwnFailure);
    }
    // The recording is written as it goes; a large buffer keeps the disk off the count.
    std::setvbuf(plan.record, nullptr, _IOFBF, 1 << 22);
    std::fputs(RecordingCsvHeader, plan.record);
  }

  CheckStatus status = loadDriver();
  BoardRun run{};
  PlayResult result{};
  // From here a step runs only while the status is still CheckOk, so the first failure or stop
  // becomes the verdict. leaveBoard is called whatever the outcome.
  if (status == CheckOk && stopAsked()) status = CheckStopped;
  if (status == CheckOk) status = startSteps(&run);
  if (status == CheckOk) status = countStep(options, run, plan, &result);
  leaveBoard(&run, plan, &result);
  if (plan.record != nullptr) {
    // fclose writes out what the large buffer still holds, so a full disk may show only now. It
    // has to follow leaveBoard, whose closing zeros go through the plan that carries this file.
    const bool written = std::fclose(plan.record) == 0;
    std::printf("recording: %s, %llu values%s\n", options.recordPath,
                static_cast<unsigned long long>(result.valuesWritten),
                written ? "" : ": NOT ALL WRITTEN");
    // An incomplete recording spoils a good result but does not hide an earlier finding or a stop.
    if (!written && status == CheckOk) status = CheckOwnFailure;
  }
  return finish(status);
}
