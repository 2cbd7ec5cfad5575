// The library's heap blocks as the soak sees them: every allocation and release that the
// library makes passes through here (the platform hooks of soak_host_*.cpp), so the soak can
// tell what is outstanding, and what each block still held unwritten when it was freed.
// Hooks: any thread. The rest: soak thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "OutputEngineState.h"

void heapOnAllocate(void* block, size_t bytes);
void heapOnFree(void* block);

// Around one native_queueData call on `channel`: its first allocation is the block's sample
// array, its second the SampleBuffer record.
void heapBeginQueue(int32_t channel);
void heapEndQueue();
// Around native_cleanup: records freed meanwhile count as freed at a stop.
void heapSetStopping(bool stopping);
// Around native_init: records freed meanwhile are those left queued on channels not in use,
// which a start frees unplayed.
void heapSetStarting(bool starting);

struct HeapTally {
  int64_t liveBlocks;      // library heap blocks outstanding
  int64_t liveQueuedBlocks;  // of which sample arrays and records of queued blocks
  int64_t liveBytes;
  int64_t peakBytes;
  int64_t allocations;
  int64_t untrackedFrees;  // frees of blocks that no tracked allocation returned
  // Values still unwritten (count - position of the record) in blocks freed during stops,
  // per channel, since the last heapTakeStopFrees.
  int64_t freedUnwritten[MaxChannels];
  // Records freed outside a stop with values still unwritten: always a fault.
  int64_t freedBeforeTheirEnd;
};

HeapTally heapTally();
// The per-channel freedUnwritten counts so far, which start again from 0.
void heapTakeStopFrees(int64_t out[MaxChannels]);
