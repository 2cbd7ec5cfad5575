#include "console_stop.h"

#include <windows.h>

#include <atomic>

namespace {

std::atomic<int> stopEvent{-1};  // the console event that asked for the stop, or -1
HANDLE leftSafe;                 // set by the main thread once the board is left safe
// Windows ends the process about 5 s after a close event; the board's end takes far less.
constexpr DWORD CloseGraceMs = 4500;

// Runs on a thread Windows starts for the console event.
BOOL WINAPI onConsoleEvent(DWORD event) {
  int none = -1;
  stopEvent.compare_exchange_strong(none, static_cast<int>(event));
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;  // the main thread ends
  // Close, log-off, shut-down: the process ends when this returns.
  WaitForSingleObject(leftSafe, CloseGraceMs);
  return TRUE;
}

}  // namespace

bool watchConsoleStop() {
  leftSafe = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return leftSafe != nullptr && SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
}

bool stopAsked() { return stopEvent.load() >= 0; }

const char* stopCause() {
  switch (stopEvent.load()) {
    case CTRL_C_EVENT: return "Ctrl+C";
    case CTRL_BREAK_EVENT: return "Ctrl+Break";
    case CTRL_CLOSE_EVENT: return "the console's closing";
    default: return "the end of the session";
  }
}

void consoleStopDone() { SetEvent(leftSafe); }
