// The mark of a board in use: while a start of either Windows DLL runs, another process (a
// second JVM, the check program) can tell that the board is driven, and by which JVM. Windows
// only: the Linux build's board is simulated in each process, and there nothing is marked.
//
// The mark is a named mutex per board, "Global\qor-omegapio-board-N" (or in Local\ where it
// cannot be made in Global\), which exists while the process that made it holds its handle:
// Windows closes it with the process, also when the process is killed. Beside it, the JVM's
// process id is the count of a named semaphore, "...-board-N-process": a semaphore in Global\
// needs no privilege, where a named file mapping there needs SeCreateGlobalPrivilege, which
// a user's program may lack; and it goes with its process as the mutex does.
// Java caller's thread (or the helper's main thread, or the check program's).
#pragma once

#include <cstdint>

// Who is named as the mark's holder: this process by default; the 64-bit DLL's helper names
// the JVM it serves.
void setBoardMarkOwner(uint32_t processId);

// Marks the board as in use by the owner. False when another process holds the mark, with
// `heldBy` its owner's process id, or 0 when that cannot be read.
bool takeBoardMark(uint16_t board, uint32_t* heldBy);
// Ends this process's mark; nothing when it holds none.
void releaseBoardMark();
// Whether a process holds the mark of `board` (this one's own included); `heldBy` as above.
bool boardMarkHeld(uint16_t board, uint32_t* heldBy);

#if !defined(_WIN32)
inline void setBoardMarkOwner(uint32_t) {}
inline bool takeBoardMark(uint16_t, uint32_t* heldBy) {
  *heldBy = 0;
  return true;
}
inline void releaseBoardMark() {}
inline bool boardMarkHeld(uint16_t, uint32_t* heldBy) {
  *heldBy = 0;
  return false;
}
#endif
