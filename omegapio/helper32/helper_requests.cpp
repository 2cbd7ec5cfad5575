#include "helper_requests.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "OutputEngineState.h"
#include "board.h"
#include "channel_queues.h"
#include "queue_samples.h"
#include "recording.h"

namespace {

// A block arriving in chunks: allocated at its begin request, queued with its last chunk.
struct PendingBlock {
  float* samples;
  int32_t channel;
  int32_t count;
  int32_t received;
};
PendingBlock pending;

bool validChannel(int32_t channel) { return channel >= 0 && channel < MaxChannels; }

bool validChunk(int32_t count) { return count >= 0 && count <= BridgeDataCapacity; }

int32_t corrupt() {
  dropPendingBlock();
  stopBoard();
  return BridgeCorrupt;
}

int32_t queueWhole(const BridgeRequest& r, const float* data) {
  if (!validChannel(r.channel) || !validChunk(r.count)) return corrupt();
  dropPendingBlock();
  float* block = allocateBlock(r.count);
  if (block == nullptr) return BridgeNotQueued;
  std::memcpy(block, data, static_cast<size_t>(r.count) * sizeof(float));
  return queueBlock(r.channel, block, r.count) ? BridgeDone : BridgeNotQueued;
}

int32_t beginBlock(const BridgeRequest& r) {
  if (!validChannel(r.channel) || r.count < 0) return corrupt();
  dropPendingBlock();
  float* block = allocateBlock(r.count);
  if (block == nullptr) return BridgeNotQueued;
  pending = PendingBlock{block, r.channel, r.count, 0};
  return BridgeDone;
}

int32_t addChunk(const BridgeRequest& r, const float* data) {
  // In 64 bits, so that no offset and count can wrap past the block's end.
  const int64_t end = static_cast<int64_t>(r.offset) + r.count;
  if (pending.samples == nullptr || !validChunk(r.count) || r.offset != pending.received ||
      end > pending.count) {
    return corrupt();
  }
  std::memcpy(pending.samples + r.offset, data, static_cast<size_t>(r.count) * sizeof(float));
  pending.received = static_cast<int32_t>(end);
  if (pending.received < pending.count) return BridgeDone;
  const PendingBlock block = pending;
  pending = PendingBlock{};
  return queueBlock(block.channel, block.samples, block.count) ? BridgeDone : BridgeNotQueued;
}

}  // namespace

void dropPendingBlock() {
  std::free(pending.samples);
  pending = PendingBlock{};
}

bool serveRequest(BridgeShared* shared) {
  // Copied once: the caller may write the shared record at any time.
  const BridgeRequest r = shared->request;

  int32_t status = BridgeDone;
  int32_t result = 0;
  bool goOn = true;
  if (shared->magic != BridgeMagic) {
    status = corrupt();
  } else {
    switch (r.op) {
      case BridgeHello: result = static_cast<int32_t>(BridgeMagic); break;
      case BridgeInit:
        result = startBoard(r.channelCount, r.factors);
        for (int k = 0; k < MaxChannels; ++k) shared->channelScale[k] = engine.channelScale[k];
        break;
      case BridgeQueue: status = queueWhole(r, shared->data); break;
      case BridgeBlockBegin: status = beginBlock(r); break;
      case BridgeBlockChunk: status = addChunk(r, shared->data); break;
      case BridgeQueueLevel: result = queueLength(); break;
      case BridgeCleanup: result = stopBoard(); break;
      case BridgeQuit: goOn = false; break;
      default: status = corrupt(); break;
    }
  }
  // A recording that could not be written any more (its writer's line, once), then a start's:
  // one of a board in use by another, then the recording's.
  const char* cut = recordingCutLine();
  const char* inUse = r.op == BridgeInit ? boardInUseLine() : "";
  const char* started = r.op == BridgeInit ? recordingStartLine() : "";
  if (*cut == '\0' && *inUse == '\0' && *started == '\0') {
    shared->line[0] = '\0';
  } else if (std::snprintf(shared->line, BridgeLineCapacity, "%s%s%s", cut, inUse, started) >=
             BridgeLineCapacity) {
    shared->line[BridgeLineCapacity - 2] = '\n';  // cut short, still a line
  }
  shared->status = status;
  shared->result = result;
  // What another thread's native_queueLevel answers while this thread's block (or start, or
  // stop) is in transit. A whole block's request is short: no other thread answers from it,
  // and the level costs it nothing.
  if (r.op != BridgeQueue) shared->level = queueLength();
  return goOn;
}
