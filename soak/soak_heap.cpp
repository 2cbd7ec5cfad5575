// The library's heap blocks: see soak_heap.h.
#include "soak_heap.h"

#include <unordered_map>

#include "soak_host.h"

namespace {

// The kind is fixed when a block is allocated and decides how its free is handled: only a
// SampleRecord is read as a SampleBuffer.
enum BlockKind : int32_t { OtherBlock, SampleArray, SampleRecord };

struct Block {
  size_t bytes;
  BlockKind kind;
  int32_t channel;
};

struct Heap {
  std::unordered_map<void*, Block> live;
  HeapTally tally;
  bool stopping;
  // Consulted only while stopping is false, so a record freed with both flags set counts as freed
  // at a stop.
  bool starting;
  int32_t queueChannel;          // -1 outside a native_queueData call
  int32_t allocationsThisQueue;
};

Heap& heap() {
  static Heap* instance = new Heap{{}, {}, false, false, -1, 0};  // frees may come at exit
  return *instance;
}

struct Locked {
  Locked() { soakLock(); }
  ~Locked() { soakUnlock(); }
};

}  // namespace

void heapOnAllocate(void* block, size_t bytes) {
  if (block == nullptr) return;
  Locked lock;
  Heap& h = heap();
  Block entry{bytes, OtherBlock, -1};
  if (h.queueChannel >= 0) {
    // Order within the queue call picks the kind: allocation 0 is the array, allocation 1 the
    // record if its size matches, and later ones stay OtherBlock.
    const int32_t nth = h.allocationsThisQueue++;
    if (nth == 0) entry.kind = SampleArray;
    if (nth == 1 && bytes == sizeof(SampleBuffer)) entry.kind = SampleRecord;
    entry.channel = h.queueChannel;
  }
  h.live[block] = entry;
  if (entry.kind != OtherBlock) h.tally.liveQueuedBlocks += 1;
  h.tally.allocations += 1;
  h.tally.liveBlocks += 1;
  h.tally.liveBytes += static_cast<int64_t>(bytes);
  if (h.tally.liveBytes > h.tally.peakBytes) h.tally.peakBytes = h.tally.liveBytes;
}

void heapOnFree(void* block) {
  if (block == nullptr) return;
  Locked lock;
  Heap& h = heap();
  auto found = h.live.find(block);
  // A block allocated before tracking began ends here, so the live counts never drop for something
  // they did not include.
  if (found == h.live.end()) {
    h.tally.untrackedFrees += 1;
    return;
  }
  const Block entry = found->second;
  if (entry.kind == SampleRecord) {
    // Still the library's record until the real free: what it had left to write.
    const SampleBuffer* record = static_cast<const SampleBuffer*>(block);
    // With count 100 and position 30, 70 values are unwritten; a position at or past count gives 0
    // instead of a negative number.
    const int64_t unwritten = record->count > record->position ? record->count - record->position : 0;
    if (h.stopping) {
      // A record always has a channel of 0 or more, but heapBeginQueue must be given one below
      // MaxChannels for this index to hold.
      h.tally.freedUnwritten[entry.channel] += unwritten;
    } else if (unwritten > 0 && !h.starting) {
      h.tally.freedBeforeTheirEnd += 1;
    }
  }
  h.live.erase(found);
  if (entry.kind != OtherBlock) h.tally.liveQueuedBlocks -= 1;
  h.tally.liveBlocks -= 1;
  h.tally.liveBytes -= static_cast<int64_t>(entry.bytes);
}

void heapBeginQueue(int32_t channel) {
  Locked lock;
  heap().queueChannel = channel;
  heap().allocationsThisQueue = 0;
}

void heapEndQueue() {
  Locked lock;
  heap().queueChannel = -1;
}

void heapSetStopping(bool stopping) {
  Locked lock;
  heap().stopping = stopping;
}

void heapSetStarting(bool starting) {
  Locked lock;
  heap().starting = starting;
}

HeapTally heapTally() {
  Locked lock;
  return heap().tally;
}

// Reading and zeroing happen under one lock, so a free on another thread falls either into this
// result or into the next.
void heapTakeStopFrees(int64_t out[MaxChannels]) {
  Locked lock;
  for (int c = 0; c < MaxChannels; ++c) {
    out[c] = heap().tally.freedUnwritten[c];
    heap().tally.freedUnwritten[c] = 0;
  }
}
