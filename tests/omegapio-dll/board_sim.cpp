// Simulated board: one state record under one lock, which works across processes (a spin
// lock in the record); nothing is held across a kernel wait.
#include "board_sim.h"

#include <tlhelp32.h>

#include <cstddef>

namespace {

constexpr uint32_t DefaultIoBase = 0xD000;
// Values read from the timer status port: only bit 0 means ready, the other bits are noise
// that a reader must not take for it.
constexpr uint16_t TimerBusyValue = 0xFFFE;
constexpr uint16_t TimerReadyValue = 0x00A5;
// Never an open handle: handle values are small multiples of 4.
const HANDLE UnusableHandle = reinterpret_cast<HANDLE>(0x7FFF0000);
constexpr int64_t DefaultClock = 1700000000;
constexpr int32_t MaxCreatedEvents = 16;
constexpr int32_t MaxCalls = 1 << 18;  // the longest scenario records about 100000

// The same layout in 32- and 64-bit processes: fixed-width fields only, padded by hand.
struct Sim {
  // 0 when free, 1 when held; taken and released through Locked.
  volatile LONG lock;
  uint32_t driverProcessId;  // the process that makes the driver calls; 0 before any
  uint16_t status[32];
  uint16_t boardCount;
  uint16_t padding0;
  uint32_t ioBase;
  // Which read of the timer status port is the first to show ready, or SimTimerNeverReady.
  int32_t timerReadyAfter;
  int32_t spoilEvent;
  int32_t fast;
  int32_t waiterIdle;             // blocked in a kernel wait with no interrupt raised
  // A raiser is signalling the waiter (from another process, a wake that takes a while): the
  // waiter, back from a time-out meanwhile, must not signal the same interrupt a second time.
  int32_t wakeInFlight;
  int32_t padding2;
  int64_t consumedAtLastEntry;    // consumedWaits when the waiter last came back to wait
  SimBoardState state;
  int64_t clockNow;
  int32_t clockReads;
  int32_t libraryPauses;
  int32_t kernelFault;
  int32_t createdEventCount;
  SimHandle createdEvents[MaxCreatedEvents];
  int32_t callCount;
  uint32_t createdThreadId;  // the thread the library created last; 0 before any
  SimCall calls[MaxCalls];
};
static_assert(sizeof(SimBoardState) == 80, "same layout in 32 and 64 bits");
// The fields before `state` take 112 bytes, padding2 keeping consumedAtLastEntry on a multiple of
// 8; `state` ends at 192, createdEvents runs from 216 to 344, and two 32-bit fields lead to 352. A
// new field has to keep these sums equal in both widths, or two processes would read one record
// differently.
static_assert(offsetof(Sim, calls) == 352, "same layout in 32 and 64 bits");

// Null until the first sim() call, then set once and kept.
Sim* volatile shared;

// Attaches to the record on first use: a named mapping when QOR_STANDIN_SHARED holds a name that
// fits the buffer, otherwise memory private to this process. Both come zero-filled from Windows,
// so the lock starts out free; the other defaults need simReset.
Sim& sim() {
  if (shared != nullptr) return *shared;
  char name[128];
  void* view = nullptr;
  const DWORD length = GetEnvironmentVariableA("QOR_STANDIN_SHARED", name, sizeof name);
  if (length > 0 && length < sizeof name) {
    // Kept open for the process's life: the record outlives every library load.
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        sizeof(Sim), name);
    if (mapping != nullptr) view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Sim));
  } else {
    view = VirtualAlloc(nullptr, sizeof(Sim), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  }
  if (view == nullptr) ExitProcess(3);
  // Only the first thread's view is published; one that comes later drops its own and uses the
  // published one.
  if (InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(&shared), view, nullptr) !=
      nullptr) {
    UnmapViewOfFile(view);  // another thread attached first (a private block is never raced)
  }
  return *shared;
}

// Holds the record's lock for a scope, against threads of this process and of others that share
// the mapping. It is not recursive: a function that holds it would spin forever on calling another
// that takes it, which is why sim() and record() take no lock themselves.
struct Locked {
  Locked() {
    while (InterlockedCompareExchange(&sim().lock, 1, 0) != 0) SwitchToThread();
  }
  ~Locked() { InterlockedExchange(&sim().lock, 0); }
};

// Adds a call to the log; the caller must hold the lock. It also marks the current process as the
// driver's, which decides later how handles are reached.
void record(uint32_t ordinal, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0,
            float value = 0.0f) {
  Sim& s = sim();
  s.driverProcessId = GetCurrentProcessId();
  // Polling one port would fill the log, so reads of the same port in a row share one entry: three
  // of them leave a single call with repeat 3. A call of another kind, or a read of another port,
  // starts a new entry.
  if (ordinal == SimReadPortByte && s.callCount > 0) {
    SimCall& last = s.calls[s.callCount - 1];
    if (last.ordinal == SimReadPortByte && last.args[0] == a0) {
      ++last.repeat;
      return;
    }
  }
  // Once the log is full, further calls are dropped.
  if (s.callCount < MaxCalls) s.calls[s.callCount++] = SimCall{ordinal, {a0, a1, a2, a3}, value, 1};
}

// In a 64-bit process this keeps just the low 32 bits: enough to compare in the log, not to use as
// a pointer.
uint32_t asNumber(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

SimHandle asSimHandle(HANDLE h) { return static_cast<SimHandle>(reinterpret_cast<uintptr_t>(h)); }

HANDLE asHandle(SimHandle h) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(h)); }

// Before any driver call the id is 0, and the current process counts as the driver's.
bool inDriverProcess() {
  const uint32_t pid = sim().driverProcessId;
  return pid == 0 || pid == GetCurrentProcessId();
}

HANDLE openDriverProcess(DWORD access) { return OpenProcess(access, FALSE, sim().driverProcessId); }

// Signals an event of the driver's process, from whichever process.
void signalDriverEvent(SimHandle event) {
  // A handle value means something only in the process that owns it; from elsewhere the event must
  // first be duplicated into this one.
  if (inDriverProcess()) {
    SetEvent(asHandle(event));
    return;
  }
  HANDLE process = openDriverProcess(PROCESS_DUP_HANDLE);
  if (process == nullptr) return;
  HANDLE local = nullptr;
  if (DuplicateHandle(process, asHandle(event), GetCurrentProcess(), &local, EVENT_MODIFY_STATE,
                      FALSE, 0)) {
    SetEvent(local);
    CloseHandle(local);
  }
  CloseHandle(process);
}

}  // namespace

// Puts the board back to its defaults but leaves driverProcessId, createdThreadId, clockReads and
// libraryPauses as they are, so those two counts run on across resets.
void simReset() {
  Locked lock;
  Sim& s = sim();
  s.callCount = 0;
  for (uint16_t& status : s.status) status = 0;
  s.boardCount = 1;
  s.ioBase = DefaultIoBase;
  s.timerReadyAfter = 1;
  s.spoilEvent = 0;
  s.state = SimBoardState{};
  s.fast = 0;
  s.waiterIdle = 0;
  s.wakeInFlight = 0;
  s.consumedAtLastEntry = 0;
  s.clockNow = DefaultClock;
  s.kernelFault = SimNoFault;
  s.createdEventCount = 0;
}

void simSetStatus(uint32_t ordinal, uint16_t status) {
  Locked lock;
  if (ordinal < 32) sim().status[ordinal] = status;
}

void simSetBoardCount(uint16_t count) {
  Locked lock;
  sim().boardCount = count;
}

void simSetIoBase(uint32_t ioBase) {
  Locked lock;
  sim().ioBase = ioBase;
}

void simSetTimerReadyAfter(int32_t reads) {
  Locked lock;
  sim().timerReadyAfter = reads;
}

void simSpoilInterruptEvent(int32_t spoil) {
  Locked lock;
  sim().spoilEvent = spoil != 0;
}

void simClearCalls() {
  Locked lock;
  sim().callCount = 0;
}

// Returns the number of calls in the log, which may be more than the `max` copied; a `max` of 0
// just asks for the number.
int32_t simCopyCalls(SimCall* out, int32_t max) {
  Locked lock;
  const Sim& s = sim();
  for (int32_t i = 0; i < s.callCount && i < max; ++i) out[i] = s.calls[i];
  return s.callCount;
}

void simGetState(SimBoardState* out) {
  Locked lock;
  *out = sim().state;
}

// Raises `count` interrupts and waits until the library has taken them and come back for more.
// With 5 waits consumed, none pending and a count of 3, the target is 8. After a time-out the
// interrupts not yet taken stay pending.
bool simRaiseInterrupts(uint32_t count, bool fast, uint32_t timeoutMs) {
  int64_t target;
  SimHandle wake = 0;
  {
    Locked lock;
    Sim& s = sim();
    s.fast = fast;
    s.state.pendingInterrupts += count;
    target = s.state.consumedWaits + s.state.pendingInterrupts;
    // A waiter already blocked with nothing raised gets the first interrupt now; every
    // later one is signalled by the hook once the previous one has been consumed.
    if (s.waiterIdle && !fast) {
      // Cleared here under the lock, so that a second raiser does not signal the same blocked
      // waiter again.
      s.waiterIdle = 0;
      s.wakeInFlight = 1;
      wake = s.state.interruptEvent;
    }
  }
  // Signalled after the lock is released, since the woken waiter needs the lock to note what it
  // consumed.
  if (wake != 0) {
    signalDriverEvent(wake);
    Locked lock;
    sim().wakeInFlight = 0;
  }
  const DWORD begin = GetTickCount();
  for (;;) {
    {
      Locked lock;
      const Sim& s = sim();
      // The second condition holds once the waiter has entered its wait again, so its work for the
      // last interrupt is done by then.
      if (s.state.consumedWaits >= target && s.consumedAtLastEntry >= target) return true;
    }
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives 32
    // ms.
    if (GetTickCount() - begin > timeoutMs) return false;
    Sleep(1);
  }
}

int32_t simHandleOpen(SimHandle handle) {
  if (inDriverProcess()) {
    DWORD flags;
    return GetHandleInformation(asHandle(handle), &flags) != 0;
  }
  HANDLE process = openDriverProcess(PROCESS_DUP_HANDLE);
  if (process == nullptr) return 0;  // its process has ended, and its handles with it
  HANDLE local = nullptr;
  // Duplicating succeeds only for an open handle, so the copy serves as the test and is closed at
  // once.
  const bool open = DuplicateHandle(process, asHandle(handle), GetCurrentProcess(), &local, 0,
                                    FALSE, DUPLICATE_SAME_ACCESS) != 0;
  if (open) CloseHandle(local);
  CloseHandle(process);
  return open;
}

double simDriverProcessSeconds() {
  HANDLE process = inDriverProcess() ? GetCurrentProcess()
                                     : openDriverProcess(PROCESS_QUERY_LIMITED_INFORMATION);
  FILETIME created, exited, kernel, user;
  const bool ok = process != nullptr && GetProcessTimes(process, &created, &exited, &kernel, &user);
  if (process != nullptr && !inDriverProcess()) CloseHandle(process);
  if (!ok) return -1;
  auto seconds = [](const FILETIME& t) {
    // FILETIME counts units of 100 ns, so 5000000 units give 0.5 s.
    return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
  };
  return seconds(kernel) + seconds(user);
}

void simSetClock(int64_t now) {
  Locked lock;
  sim().clockNow = now;
}

int32_t simClockReads() {
  Locked lock;
  return sim().clockReads;
}

int32_t simLibraryPauses() {
  Locked lock;
  return sim().libraryPauses;
}

void simSetKernelFault(int32_t fault) {
  Locked lock;
  sim().kernelFault = fault;
}

// Returns how many events were noted, even beyond `max`; `clear` forgets them all, including those
// not copied.
int32_t simCreatedEvents(SimHandle* out, int32_t max, int32_t clear) {
  Locked lock;
  Sim& s = sim();
  const int32_t count = s.createdEventCount;
  for (int32_t i = 0; i < count && i < max; ++i) out[i] = s.createdEvents[i];
  if (clear) s.createdEventCount = 0;
  return count;
}

// The clock stands still between calls of simSetClock; reading it changes only the count of reads.
int64_t simReadClock() {
  Locked lock;
  Sim& s = sim();
  ++s.clockReads;
  return s.clockNow;
}

void simCountPause() {
  Locked lock;
  ++sim().libraryPauses;
}

int32_t simKernelFault() {
  Locked lock;
  return sim().kernelFault;
}

int32_t simCreatedThreadPriority() {
  DWORD id;
  {
    Locked lock;
    id = sim().createdThreadId;
  }
  // Opened by id, which is valid across processes, so a test can ask about a thread of the
  // driver's process.
  HANDLE thread = id != 0 ? OpenThread(THREAD_QUERY_INFORMATION, FALSE, id) : nullptr;
  if (thread == nullptr) return THREAD_PRIORITY_ERROR_RETURN;
  const int32_t priority = GetThreadPriority(thread);
  CloseHandle(thread);
  return priority;
}

int32_t simTimeCriticalThreads() {
  DWORD id;
  {
    Locked lock;
    id = sim().createdThreadId;
  }
  HANDLE thread = id != 0 ? OpenThread(THREAD_QUERY_INFORMATION, FALSE, id) : nullptr;
  if (thread == nullptr) return -1;
  // The noted thread leads to its process, whose threads are then counted from a system-wide
  // snapshot. Threads that cannot be opened are left out.
  const DWORD process = GetProcessIdOfThread(thread);
  CloseHandle(thread);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (process == 0 || snapshot == INVALID_HANDLE_VALUE) return -1;
  int32_t count = 0;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != process) continue;
    HANDLE other = OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);
    if (other == nullptr) continue;
    if (GetThreadPriority(other) == THREAD_PRIORITY_TIME_CRITICAL) ++count;
    CloseHandle(other);
  }
  CloseHandle(snapshot);
  return count;
}

void simNoteCreatedThread(HANDLE thread) {
  const DWORD id = GetThreadId(thread);
  Locked lock;
  sim().createdThreadId = id;
}

void simNoteCreatedEvent(HANDLE event) {
  Locked lock;
  Sim& s = sim();
  // Events beyond the first 16 are not noted.
  if (s.createdEventCount < MaxCreatedEvents) s.createdEvents[s.createdEventCount++] = asSimHandle(event);
}

// Stands in for the library's wait and plays the interrupt source. On entry it decides under the
// lock whether an interrupt is due, then it waits for real without the lock, and afterwards it
// books the result. Waits on other handles are counted and passed on.
DWORD WINAPI simWaitForSingleObject(HANDLE handle, DWORD timeoutMs) {
  bool simulated = false;
  {
    Locked lock;
    Sim& s = sim();
    if (handle != nullptr && asSimHandle(handle) == s.state.interruptEvent) {
      simulated = true;
      // Noted before anything is consumed, so it covers just the interrupts whose handling ended
      // before this entry.
      s.consumedAtLastEntry = s.state.consumedWaits;
      const bool raise = s.state.pendingInterrupts > 0;
      // In fast mode the interrupt is taken without any kernel wait, and the event stays
      // untouched.
      if (raise && s.fast) {
        --s.state.pendingInterrupts;
        ++s.state.consumedWaits;
        return WAIT_OBJECT_0;
      }
      // With nothing pending the waiter is about to block, and simRaiseInterrupts has to signal
      // the first interrupt itself.
      s.waiterIdle = !raise;
      // The interrupt comes while the waiter waits; one already being signalled comes by itself.
      if (raise && !s.wakeInFlight) SetEvent(handle);
    } else {
      ++s.state.otherWaits;
    }
  }
  const DWORD result = WaitForSingleObject(handle, timeoutMs);
  if (!simulated) return result;

  Locked lock;
  Sim& s = sim();
  // Back from the wait, even by a time-out, the waiter must not be taken for blocked any longer.
  s.waiterIdle = 0;
  if (result == WAIT_FAILED) ++s.state.failedWaits;
  if (result == WAIT_TIMEOUT) ++s.state.timedOutWaits;
  if (result == WAIT_OBJECT_0) {
    ++s.state.consumedWaits;
    // Moving one from pending to consumed keeps their sum, on which the target in
    // simRaiseInterrupts rests. A wake with nothing pending is counted as spurious.
    if (s.state.pendingInterrupts > 0) {
      --s.state.pendingInterrupts;
    } else {
      ++s.state.spuriousWaits;
    }
  }
  return result;
}

uint16_t simDriverInit() {
  Locked lock;
  record(SimDriverInit);
  Sim& s = sim();
  const uint16_t status = s.status[SimDriverInit];
  if (status == 0) s.state.driverOpen = 1;
  return status;
}

uint16_t simDriverClose() {
  Locked lock;
  record(SimDriverClose);
  sim().state.driverOpen = 0;
  return sim().status[SimDriverClose];
}

uint16_t simSearchCard(uint16_t* boardCount, uint32_t cardId) {
  Locked lock;
  record(SimSearchCard, asNumber(boardCount), cardId);
  *boardCount = sim().boardCount;
  return 0;
}

uint16_t simGetConfigAddressSpace(uint16_t board, uint32_t* cells[7]) {
  Locked lock;
  record(SimGetConfigAddressSpace, board);
  const Sim& s = sim();
  const uint16_t status = s.status[SimGetConfigAddressSpace];
  // On failure the caller's cells are left as they were.
  if (status != 0) return status;
  *cells[0] = s.ioBase;
  // The other six cells get distinct values, 0x1001 to 0x1006, so one taken for the I/O base would
  // show.
  for (int i = 1; i < 7; ++i) *cells[i] = 0x1000u + i;
  return 0;
}

uint16_t simReadPortByte(uint32_t port) {
  Locked lock;
  record(SimReadPortByte, port);
  Sim& s = sim();
  if (port != s.ioBase + SimTimerStatusOffset) return 0;
  // With timerReadyAfter at 3, the first two reads give the busy value and the third and later
  // ones the ready value. Reads of other ports return 0 and are not counted.
  const uint32_t reads = ++s.state.timerReadyReads;
  const bool ready = s.timerReadyAfter != SimTimerNeverReady &&
                     reads >= static_cast<uint32_t>(s.timerReadyAfter);
  return ready ? TimerReadyValue : TimerBusyValue;
}

uint16_t simIntInstall(uint16_t board, HANDLE* event, uint16_t source, uint16_t mode) {
  Locked lock;
  record(SimIntInstall, board, asNumber(event), source, mode);
  Sim& s = sim();
  s.state.interruptEvent = asSimHandle(*event);  // kept also on failure, so a test can see it closed
  const uint16_t status = s.status[SimIntInstall];
  if (status != 0) return status;
  // The caller's handle is swapped for the unusable one, while the real event is kept in
  // replacedEvent. interruptEvent follows the swap, so a wait on the new handle is still
  // recognised and its failure counted.
  if (s.spoilEvent) {
    s.state.replacedEvent = asSimHandle(*event);
    *event = UnusableHandle;
    s.state.interruptEvent = asSimHandle(UnusableHandle);
  }
  s.state.interruptInstalled = 1;
  // Interrupts raised before the installation are dropped.
  s.state.pendingInterrupts = 0;
  s.waiterIdle = 0;
  return 0;
}

uint16_t simInterruptRemove() {
  Locked lock;
  record(SimInterruptRemove);
  Sim& s = sim();
  s.state.interruptInstalled = 0;
  // The caller no longer has the handle that was swapped out, so it is closed here. interruptEvent
  // keeps its value, and a test can still ask whether that handle is open.
  if (s.state.replacedEvent != 0) CloseHandle(asHandle(s.state.replacedEvent));
  s.state.replacedEvent = 0;
  return 0;
}

uint16_t simSetTimerCounter(uint16_t board, uint16_t counter, uint16_t control, uint16_t count) {
  Locked lock;
  record(SimSetTimerCounter, board, counter, control, count);
  sim().state.timerProgrammed = 1;
  return 0;
}

uint16_t simWriteChannel(uint16_t board, uint16_t channel, float value) {
  Locked lock;
  // Each write gets an entry of its own, even when channel and value repeat, so the log keeps the
  // full sequence of outputs until it is full.
  record(SimWriteChannel, board, channel, 0, 0, value);
  return 0;
}
