// Stand-in for the board driver in host tests: the nine driver functions of pioda.h,
// recording every call, answering with what the test set, and playing the board's timer
// interrupts one consumed wait at a time on the event it was given at interrupt install.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class PiodaFunction {
  DriverInit,
  DriverClose,
  SearchCard,
  GetConfigAddressSpace,
  ReadPortByte,
  IntInstall,
  InterruptRemove,
  SetTimerCounter,
  WriteChannel,
};

struct PiodaCall {
  PiodaFunction function;
  uint32_t args[4];  // integer arguments in order (addresses not recorded)
  float value;       // WriteChannel's output value
};

// What the driver answers; change before the calls that should see it.
struct FakePiodaAnswers {
  uint16_t driverInitStatus = 0;
  uint16_t boardCount = 1;
  uint16_t configStatus = 0;
  uint32_t ioBase = 0xd000;
  uint32_t portReadsUntilReady = 1;  // reads of the timer-ready port until bit 0 reads 1
  uint16_t intInstallStatus = 0;
  uint16_t driverCloseResult = 0;
  // IntInstall rewrites the caller's event handle to an unusable one (null), as a faulty
  // driver might; the event it replaced is closed at InterruptRemove.
  bool spoilEventAtInstall = false;
};

// Forgets every call and the installed event, restores default answers and removes the
// write observer. Call while no output thread runs.
void fakePiodaReset();
FakePiodaAnswers& fakePiodaAnswers();

std::vector<PiodaCall> fakePiodaCalls();
// Values written to one channel, in order.
std::vector<float> fakePiodaWrites(uint16_t channel);
size_t fakePiodaWriteCount();
// Stress runs: stop keeping the call list (every write still reaches the observer).
void fakePiodaKeepCalls(bool keep);
// Called on the writing thread for every WriteChannel, before it returns.
void fakePiodaObserveWrites(void (*observer)(uint16_t channel, float value));

// Plays `interrupts` timer interrupts on the installed event, each consumed by one wait, and
// returns once the output thread has done its work for the last one (or has ended). False
// when no interrupt is installed or the thread did not consume them all (it ended first).
// Any thread may deliver.
bool fakePiodaDeliverInterrupts(uint32_t interrupts);
bool fakePiodaInterruptInstalled();
