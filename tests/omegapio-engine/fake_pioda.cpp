// Stand-in driver: see fake_pioda.h.
#include "fake_pioda.h"

#include <mutex>

#include "pioda.h"
#include "platform_host.h"

namespace {

// State shared by the driver functions, called by the engine, and the control functions, called by
// the test. The mutex guards the call list, the counters and the events.
struct FakePioda {
  std::mutex mutex;  // the output thread writes while the test reads
  FakePiodaAnswers answers;
  std::vector<PiodaCall> calls;
  bool keepCalls = true;
  size_t writeCount = 0;
  PlatformEvent installedEvent = nullptr;
  PlatformEvent replacedEvent = nullptr;  // the caller's event, when the install spoiled it
  uint32_t portReads = 0;
  void (*observer)(uint16_t, float) = nullptr;
};

FakePioda& fake() {
  static FakePioda* instance = new FakePioda;  // outlives every static destructor
  return *instance;
}

// Call with the mutex held: it does not lock, and locking here would deadlock its callers, as
// std::mutex is not recursive. Writes are counted even while the call list is switched off.
void record(PiodaFunction function, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0,
            uint32_t a3 = 0, float value = 0.0f) {
  FakePioda& f = fake();
  if (function == PiodaFunction::WriteChannel) f.writeCount += 1;
  if (f.keepCalls) f.calls.push_back(PiodaCall{function, {a0, a1, a2, a3}, value});
}

}  // namespace

void fakePiodaReset() {
  FakePioda& f = fake();
  std::lock_guard<std::mutex> lock(f.mutex);
  f.answers = FakePiodaAnswers();
  f.calls.clear();
  f.keepCalls = true;
  f.writeCount = 0;
  // The events are only forgotten here, not closed.
  f.installedEvent = nullptr;
  f.replacedEvent = nullptr;
  f.portReads = 0;
  f.observer = nullptr;
}

// The reference is used after this function returns, outside the mutex, so set the answers before
// another thread makes the calls that read them.
FakePiodaAnswers& fakePiodaAnswers() { return fake().answers; }

std::vector<PiodaCall> fakePiodaCalls() {
  std::lock_guard<std::mutex> lock(fake().mutex);
  return fake().calls;
}

std::vector<float> fakePiodaWrites(uint16_t channel) {
  std::vector<float> values;
  for (const PiodaCall& call : fakePiodaCalls()) {
    // args[0] is the board number and args[1] the channel. Writes made while call keeping was off
    // are missing here, though fakePiodaWriteCount includes them.
    if (call.function == PiodaFunction::WriteChannel && call.args[1] == channel) {
      values.push_back(call.value);
    }
  }
  return values;
}

size_t fakePiodaWriteCount() {
  std::lock_guard<std::mutex> lock(fake().mutex);
  return fake().writeCount;
}

void fakePiodaKeepCalls(bool keep) {
  std::lock_guard<std::mutex> lock(fake().mutex);
  fake().keepCalls = keep;
}

void fakePiodaObserveWrites(void (*observer)(uint16_t, float)) {
  std::lock_guard<std::mutex> lock(fake().mutex);
  fake().observer = observer;
}

bool fakePiodaDeliverInterrupts(uint32_t interrupts) {
  PlatformEvent event;
  {
    // The output thread removes the interrupt under this lock before it closes the event.
    std::lock_guard<std::mutex> lock(fake().mutex);
    event = fake().installedEvent;
    if (event != nullptr) hostBeginSignals(event, interrupts);
  }
  // Waits with the mutex released: the output thread needs it for each channel write, so holding
  // it here would block the very work being awaited.
  return event != nullptr && hostAwaitSignals(event);
}

bool fakePiodaInterruptInstalled() {
  std::lock_guard<std::mutex> lock(fake().mutex);
  return fake().installedEvent != nullptr;
}

extern "C" {

uint16_t PIODA_API PIODA_DriverInit() {
  std::lock_guard<std::mutex> lock(fake().mutex);
  // Recorded before the answer is chosen, so calls that return a failure status appear in the list
  // too.
  record(PiodaFunction::DriverInit);
  return fake().answers.driverInitStatus;
}

uint16_t PIODA_API pioDriverClose() {
  std::lock_guard<std::mutex> lock(fake().mutex);
  record(PiodaFunction::DriverClose);
  return fake().answers.driverCloseResult;
}

uint16_t PIODA_API PIODA_SearchCard(uint16_t* boardCount, uint32_t cardId) {
  std::lock_guard<std::mutex> lock(fake().mutex);
  record(PiodaFunction::SearchCard, cardId);
  *boardCount = fake().answers.boardCount;
  return 0;
}

uint16_t PIODA_API PIODA_GetConfigAddressSpace(uint16_t boardNumber, uint32_t* ioBase,
                                               uint32_t* c1, uint32_t* c2, uint32_t* c3,
                                               uint32_t* c4, uint32_t* c5, uint32_t* c6) {
  std::lock_guard<std::mutex> lock(fake().mutex);
  record(PiodaFunction::GetConfigAddressSpace, boardNumber);
  *ioBase = fake().answers.ioBase;
  uint32_t* others[] = {c1, c2, c3, c4, c5, c6};
  // Gives c1 to c6 the distinct values 1 to 6, so a mix-up between them would show.
  for (uint32_t i = 0; i < 6; ++i) *others[i] = i + 1;
  return fake().answers.configStatus;
}

uint16_t PIODA_API pioReadPortByte(uint32_t port) {
  std::lock_guard<std::mutex> lock(fake().mutex);
  record(PiodaFunction::ReadPortByte, port);
  FakePioda& f = fake();
  f.portReads += 1;
  // Reads of any port count towards readiness, but only ioBase + 7 can report it. With ioBase
  // 0xd000 and portReadsUntilReady 3, the first two reads of 0xd007 return 0xfe, with bit 0 clear,
  // and the third returns 0x01.
  bool ready = port == f.answers.ioBase + 7 && f.portReads >= f.answers.portReadsUntilReady;
  return ready ? 0x01 : 0xfe;
}

uint16_t PIODA_API PIODA_IntInstall(uint16_t boardNumber, PlatformEvent* event,
                                    uint16_t interruptSource, uint16_t interruptActiveMode) {
  std::lock_guard<std::mutex> lock(fake().mutex);
  record(PiodaFunction::IntInstall, boardNumber, interruptSource, interruptActiveMode);
  // A refused install leaves installedEvent as it was, so after a reset there is still nothing to
  // deliver interrupts on.
  if (fake().answers.intInstallStatus != 0) return fake().answers.intInstallStatus;
  if (fake().answers.spoilEventAtInstall) {
    // Keeps the real handle before the caller's variable is nulled. installedEvent then becomes
    // null as well, so the install returns 0 yet fakePiodaDeliverInterrupts returns false.
    fake().replacedEvent = *event;
    *event = nullptr;
  }
  fake().installedEvent = *event;
  return 0;
}

uint16_t PIODA_API pioInterruptRemove() {
  std::lock_guard<std::mutex> lock(fake().mutex);
  record(PiodaFunction::InterruptRemove);
  fake().installedEvent = nullptr;
  // The caller lost this handle when its variable was nulled, so the event has to be closed from
  // here.
  platformCloseEvent(fake().replacedEvent);
  fake().replacedEvent = nullptr;
  return 0;
}

uint16_t PIODA_API pioSetTimerCounter(uint16_t boardNumber, uint16_t counter, uint16_t control,
                                      uint16_t count) {
  std::lock_guard<std::mutex> lock(fake().mutex);
  record(PiodaFunction::SetTimerCounter, boardNumber, counter, control, count);
  return 0;
}

uint16_t PIODA_API pioWriteChannel(uint16_t boardNumber, uint16_t channel, float value) {
  void (*observer)(uint16_t, float);
  {
    std::lock_guard<std::mutex> lock(fake().mutex);
    record(PiodaFunction::WriteChannel, boardNumber, channel, 0, 0, value);
    // Copied under the mutex but called after its release, so an observer may itself use functions
    // such as fakePiodaWriteCount without deadlock. The write is already recorded by then.
    observer = fake().observer;
  }
  if (observer != nullptr) observer(channel, value);
  return 0;
}

}  // extern "C"
