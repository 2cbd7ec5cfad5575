// What the 64-bit DLL and its 32-bit helper process share: one unnamed file mapping holding
// this record, two unnamed auto-reset events (request, reply), and each side's process
// handle. The layout is the same in both builds (checked below).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "channels.h"

// The helper program, found beside the 64-bit DLL.
#define QOR_HELPER_FILE_NAME L"qoromegapiox86host.exe"

// "QBG6": this layout and the helper's command line. A test build of the helper may be given
// another one, as a helper of another build.
#ifndef QOR_BRIDGE_MAGIC
#define QOR_BRIDGE_MAGIC 0x36474251
#endif
constexpr uint32_t BridgeMagic = QOR_BRIDGE_MAGIC;
// Samples one request carries; a larger block goes as a begin request and several chunks.
constexpr int32_t BridgeDataCapacity = 65536;
constexpr int32_t BridgeLineCapacity = 512;

enum BridgeOp : int32_t {
  BridgeHello = 1,       // the helper is up: result = BridgeMagic
  BridgeInit = 2,        // channelCount, factors -> result = start code, channelScale
  BridgeQueue = 3,       // channel, count converted samples in data -> status
  BridgeBlockBegin = 4,  // channel, count: a block of that many samples follows in chunks
  BridgeBlockChunk = 5,  // offset, count converted samples in data; the last one queues the block
  BridgeQueueLevel = 6,  // -> result = channel 0's queue length
  BridgeCleanup = 7,     // -> result = the driver's close status
  BridgeQuit = 8,        // stop the board and end the helper
};

enum BridgeStatus : int32_t {
  BridgeDone = 0,
  BridgeNotQueued = 1,   // a block the engine refused (no memory for it); nothing queued
  BridgeCorrupt = 2,     // a request out of bounds: the board was stopped, nothing queued
};

// Exit codes of the helper program.
constexpr DWORD HelperExitDone = 0;          // the caller quit or its process ended
constexpr DWORD HelperExitBadArguments = 2;  // not started by a 64-bit DLL (nor by an older one)
constexpr DWORD HelperExitOtherBuild = 3;    // started by a 64-bit DLL of another build
constexpr DWORD HelperExitNoHandles = 4;     // the caller's objects could not be taken over

// A flag or counter on a cache line of its own: a side spinning on one does not slow the
// other's work on the rest of the record.
struct alignas(64) BridgeLine {
  volatile LONG value;
};

// A request, written by the caller before requestSeq moves.
struct BridgeRequest {
  int32_t op;
  int32_t channel;
  int32_t count;
  int32_t offset;
  int32_t channelCount;
  double factors[MaxChannels];
};

struct BridgeShared {
  // Signalling, written only through interlocked operations. A side that found nothing to do
  // after its spin raises its sleeping flag before it waits on its event; the other side
  // signals the event only when it finds the flag raised.
  BridgeLine requestSeq;      // the caller's: one more for every request
  BridgeLine replySeq;        // the helper's: the requestSeq it has answered
  BridgeLine helperSleeping;
  BridgeLine callerSleeping;

  uint32_t magic;
  BridgeRequest request;
  // The reply, written by the helper before replySeq moves.
  int32_t status;
  int32_t result;
  int32_t level;  // channel 0's queue length after every request but BridgeQueue
  // The factors the engine holds after an init, whatever its outcome: the DLL converts with
  // them, as the 32-bit DLL converts with its own.
  double channelScale[MaxChannels];
  // The lines the engine printed since the last reply ("" for none), for the DLL to print: the
  // helper's own standard output goes nowhere. A start's line about its recording, or the line
  // of a recording that could not be written any more.
  char line[BridgeLineCapacity];
  // Samples already converted by the DLL: the helper only copies them into a block.
  alignas(64) float data[BridgeDataCapacity];
};

static_assert(sizeof(LONG) == 4, "LONG is 32 bits on both sides");
static_assert(offsetof(BridgeRequest, factors) == 24, "same layout in the 32- and 64-bit builds");
static_assert(offsetof(BridgeShared, request) == 264, "same layout in the 32- and 64-bit builds");
static_assert(offsetof(BridgeShared, level) == 360, "same layout in the 32- and 64-bit builds");
static_assert(offsetof(BridgeShared, channelScale) == 368, "same layout in the 32- and 64-bit builds");
static_assert(offsetof(BridgeShared, line) == 432, "same layout in the 32- and 64-bit builds");
static_assert(offsetof(BridgeShared, data) == 960, "same layout in the 32- and 64-bit builds");
