#include "board_mark.h"

#include <windows.h>

#include <cstdio>

namespace {

const char* const Namespaces[] = {"Global", "Local"};
// A reader adds one to the count and takes it back: two readers at once leave one to wait.
constexpr int ReadTries = 200;

uint32_t ownerId;   // 0: this process
HANDLE markMutex;   // this process's mark, or null
HANDLE markRecord;

void markName(char* out, size_t size, const char* space, uint16_t board, const char* suffix) {
  std::snprintf(out, size, "%s\\qor-omegapio-board-%u%s", space, static_cast<unsigned>(board),
                suffix);
}

uint32_t owner() { return ownerId != 0 ? ownerId : GetCurrentProcessId(); }

// A simulated board lives in each process that loads its driver, as on Linux: nothing to
// mark, unless the simulator stands for one board that processes share (sim/sim_api.h).
bool boardShared() {
  HMODULE driver = GetModuleHandleA("PIODA.dll");
  FARPROC shared = driver != nullptr ? GetProcAddress(driver, "qorSimSharedBoard@0") : nullptr;
  if (shared == nullptr) return true;
  return reinterpret_cast<uint32_t(__stdcall*)()>(reinterpret_cast<void*>(shared))() != 0;
}

// The owner's process id from the record in `space`, or 0.
uint32_t readRecord(const char* space, uint16_t board) {
  char name[96];
  markName(name, sizeof name, space, board, "-process");
  HANDLE record = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE | SYNCHRONIZE, FALSE, name);
  if (record == nullptr) return 0;
  LONG count = 0;
  bool read = false;
  for (int i = 0; i < ReadTries && !read; ++i) {
    read = ReleaseSemaphore(record, 1, &count) != 0;
    if (!read) Sleep(1);
  }
  if (read) WaitForSingleObject(record, 0);
  CloseHandle(record);
  return read ? static_cast<uint32_t>(count) : 0;
}

}  // namespace

void setBoardMarkOwner(uint32_t processId) { ownerId = processId; }

bool takeBoardMark(uint16_t board, uint32_t* heldBy) {
  *heldBy = 0;
  if (markMutex != nullptr || !boardShared()) return true;
  char name[96];
  for (const char* space : Namespaces) {
    markName(name, sizeof name, space, board, "");
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    const DWORD error = GetLastError();
    if (mutex == nullptr && error == ERROR_ACCESS_DENIED) return false;  // another user's
    if (mutex == nullptr) continue;  // no such namespace here: the next one
    if (error == ERROR_ALREADY_EXISTS) {
      CloseHandle(mutex);
      *heldBy = readRecord(space, board);
      return false;
    }
    markName(name, sizeof name, space, board, "-process");
    const LONG id = static_cast<LONG>(owner());
    markRecord = CreateSemaphoreA(nullptr, id, id + 1, name);
    markMutex = mutex;
    return true;
  }
  return true;  // no namespace takes a mark: nothing to tell anyone
}

void releaseBoardMark() {
  if (markRecord != nullptr) CloseHandle(markRecord);
  if (markMutex != nullptr) CloseHandle(markMutex);
  markRecord = markMutex = nullptr;
}

bool boardMarkHeld(uint16_t board, uint32_t* heldBy) {
  *heldBy = 0;
  char name[96];
  for (const char* space : Namespaces) {
    markName(name, sizeof name, space, board, "");
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, name);
    if (mutex == nullptr && GetLastError() == ERROR_ACCESS_DENIED) return true;
    if (mutex == nullptr) continue;
    CloseHandle(mutex);
    *heldBy = readRecord(space, board);
    return true;
  }
  return false;
}
