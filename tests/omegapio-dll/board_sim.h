// A simulated OME-PIO-DA8 board behind the nine PIODA driver functions, for programs that
// have no board: statuses set by the caller, the timer-ready bit, interrupts delivered one
// consumed wait at a time, and a record of every driver call. Any thread.
//
// Its state is one record that can be shared between processes: the driver calls may come
// from another process than the harness that controls the board (the 64-bit DLL's 32-bit
// helper), and the record then lies in a file mapping named by QOR_STANDIN_SHARED, which the
// harness creates before that process starts. Without the variable it is the process's own.
#pragma once

#include <windows.h>

#include <cstdint>

// The driver functions by ordinal, as PIODA.dll numbers them.
enum SimOrdinal : uint32_t {
  SimDriverInit = 5,
  SimDriverClose = 6,
  SimSearchCard = 7,
  SimGetConfigAddressSpace = 9,
  SimReadPortByte = 15,
  SimIntInstall = 16,
  SimInterruptRemove = 17,
  SimSetTimerCounter = 21,
  SimWriteChannel = 24,
};

// A handle of the driver's process, as a number of the same width in 32 and 64 bits.
typedef uint64_t SimHandle;

// One driver call. Consecutive identical port reads share one entry, counted in `repeat`.
struct SimCall {
  uint32_t ordinal;
  uint32_t args[4];  // the integer arguments in order (addresses as numbers)
  float value;       // pioWriteChannel's output value
  uint32_t repeat;
};

struct SimBoardState {
  int32_t driverOpen;
  int32_t interruptInstalled;
  int32_t timerProgrammed;
  uint32_t timerReadyReads;    // port reads of the timer status so far
  SimHandle interruptEvent;    // the handle behind IntInstall's address argument, last call
  int64_t consumedWaits;       // signalled waits on interruptEvent
  int64_t pendingInterrupts;
  int64_t spuriousWaits;       // signalled waits with no interrupt raised: always a fault
  int64_t otherWaits;          // waits through the hook on any other handle
  int64_t failedWaits;         // waits through the hook that failed (WAIT_FAILED)
  int64_t timedOutWaits;       // waits through the hook that timed out
  SimHandle replacedEvent;     // the caller's event, while a spoiling install holds it
};

constexpr uint32_t SimTimerStatusOffset = 7;
constexpr int32_t SimTimerNeverReady = -1;

// Kernel functions of the library that the stand-in can make fail for a start.
enum SimKernelFault : int32_t {
  SimNoFault = 0,
  SimCreateEventFails = 1,
  SimCreateThreadFails = 2,
  SimThreadRunsFirst = 3,  // CreateThread lets the new thread run first (up to 200 ms)
};

// Control API, exported by name from the stand-in PIODA.dll (plain C names), and linked into
// a harness whose driver calls come from another process.
extern "C" {

// Back to a board that works: every status 0, one board, default I/O base, timer ready at
// the first read, no interrupt, empty record, no kernel fault.
void simReset();
// Status returned by the function of this ordinal from now on (5, 6, 9 or 16).
void simSetStatus(uint32_t ordinal, uint16_t status);
void simSetBoardCount(uint16_t count);
void simSetIoBase(uint32_t ioBase);
// Bit 0 of the timer status port reads 1 from this read on (1 = the first), or never.
void simSetTimerReadyAfter(int32_t reads);
// When set, PIODA_IntInstall succeeds but rewrites the caller's event handle, through the
// address it receives, to one that is not open, as a faulty driver might: every wait on it
// fails at once. The replaced event is closed at pioInterruptRemove.
void simSpoilInterruptEvent(int32_t spoil);

void simClearCalls();
// Copies up to `max` recorded calls; returns how many there are in all.
int32_t simCopyCalls(SimCall* out, int32_t max);
void simGetState(SimBoardState* out);

// Raises `count` timer interrupts, each signalling the installed event once the previous one
// has been consumed by a wait, and returns when all are consumed and the waiting thread is
// back at its wait (its work for the last one done). `fast` satisfies the waits without the
// kernel event, for long runs. False on time-out.
bool simRaiseInterrupts(uint32_t count, bool fast, uint32_t timeoutMs);

// Whether a handle is open in the process that makes the driver calls.
int32_t simHandleOpen(SimHandle handle);
// Processor seconds used so far by the process that makes the driver calls.
double simDriverProcessSeconds();

// The library's kernel and C runtime calls that the hooks stand between (simHookLibrary):
// the calendar clock it reads, its pauses, and the events it created.
void simSetClock(int64_t now);
int32_t simClockReads();
int32_t simLibraryPauses();
void simSetKernelFault(int32_t fault);
// Events the library created since the last simReset or call with `clear`, up to `max`.
int32_t simCreatedEvents(SimHandle* out, int32_t max, int32_t clear);
// GetThreadPriority of the thread the library created last, from whichever process;
// THREAD_PRIORITY_ERROR_RETURN when there is none or it has ended.
int32_t simCreatedThreadPriority();
// Threads at THREAD_PRIORITY_TIME_CRITICAL in the process of the thread the library created
// last (this one, or the 64-bit DLL's helper); -1 when there is none or it has ended.
int32_t simTimeCriticalThreads();

// Puts the hooks between `module` (the library, or the helper program that runs its engine)
// and the system: its interrupt waits go through the simulated board, its calendar clock,
// pauses, event and thread creation through the controls above. False when an import is
// missing. In a process started with QOR_STANDIN_SHARED set, the stand-in does this for the
// program itself when it is loaded.
int32_t simHookLibrary(HMODULE module);

}  // extern "C"

// The driver functions' behaviour (PIODA.dll's exports delegate here).
uint16_t simDriverInit();
uint16_t simDriverClose();
uint16_t simSearchCard(uint16_t* boardCount, uint32_t cardId);
uint16_t simGetConfigAddressSpace(uint16_t board, uint32_t* cells[7]);
uint16_t simReadPortByte(uint32_t port);
uint16_t simIntInstall(uint16_t board, HANDLE* event, uint16_t source, uint16_t mode);
uint16_t simInterruptRemove();
uint16_t simSetTimerCounter(uint16_t board, uint16_t counter, uint16_t control, uint16_t count);
uint16_t simWriteChannel(uint16_t board, uint16_t channel, float value);

// For the stand-in's hooks (kernel_hooks.cpp) on the library's calls.
// Stands in for the library's WaitForSingleObject: waits on the installed event count as
// consumed interrupts.
DWORD WINAPI simWaitForSingleObject(HANDLE handle, DWORD timeoutMs);
int64_t simReadClock();           // the set calendar time; counts the read
void simCountPause();
int32_t simKernelFault();
void simNoteCreatedEvent(HANDLE event);
void simNoteCreatedThread(HANDLE thread);
