// The analog output library's one state record and the records it is made of.
#pragma once

#include <atomic>
#include <cstdint>

#include "channels.h"
#include "platform.h"

// One queued block of output values for one channel.
struct SampleBuffer {
  float* samples;       // owned by the block
  int32_t count;
  int32_t position;     // next value to write
  SampleBuffer* next;   // the block queued behind this one
};

// First-in-first-out queue of one channel slot. head/tail mean something only while
// queueLength > 0.
struct ChannelQueue {
  SampleBuffer* head;
  SampleBuffer* tail;
  int32_t queueLength;
};

struct OutputEngineState {
  // Channel queues: every access under the queue lock (channel_queues.cpp).
  ChannelQueue queues[MaxChannels];
  int32_t holdOutput;

  // Pacing. clockDivider and catchUpLevel are written by both the Java caller's thread
  // and the output thread; the rest belongs to the output thread once it runs.
  std::atomic<uint16_t> clockDivider;
  uint16_t tickCountdown;
  std::atomic<int32_t> catchUpLevel;
  int32_t stepsUntilClockCheck;
  int64_t lastClockCheck;

  // Board and driver. Everything here but stopRequested is set before the output thread
  // is created and only read while it runs.
  std::atomic<int32_t> stopRequested;  // 1 while no run is under way
  int32_t channelCount;
  double channelScale[MaxChannels];
  uint16_t driverInitStatus;
  uint16_t boardCount;
  uint16_t boardNumber;
  uint16_t driverStatus;
  uint32_t ioBase;
  uint32_t configValues[6];
  uint16_t interruptSource;
  uint16_t interruptActiveMode;
  PlatformEvent interruptEvent;
  PlatformThread outputThread;  // kept so that a stop can wait for the thread to end
};

// The single instance: all zero at load except stopRequested, which is set.
extern OutputEngineState engine;

// channelCount as a table bound: a negative count acts as 0, and no per-channel table is
// indexed past its MaxChannels slots.
inline int32_t channelsInUse() {
  int32_t count = engine.channelCount;
  return count < 0 ? 0 : (count > MaxChannels ? MaxChannels : count);
}
