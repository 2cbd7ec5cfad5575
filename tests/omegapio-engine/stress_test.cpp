// Randomised run: one thread queues blocks on random channels, another plays interrupts
// at full speed, a third reads the queue level, and the run is stopped and restarted many
// times. Every block queued must end played to its last value or freed at a stop, each
// exactly once, in queue order. The level is read while the output thread takes blocks, so
// that ThreadSanitizer sees a read outside the queue lock in every run.
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>

#include "channel_queues.h"
#include "engine_fixture.h"
#include "fake_pioda.h"
#include "output_thread.h"
#include "tracked_samples.h"

namespace {

constexpr int64_t MaxBlocks = 1 << 18;   // block ids are written as float values id + 1
constexpr size_t MaxLiveBlocks = 600;  // the queuing thread waits above this
constexpr int32_t Runs = 60;

// What happened to every block, by id. Written by the queuing, output and stopping threads.
struct Ledger {
  std::atomic<int32_t> count[MaxBlocks];
  std::atomic<int32_t> written[MaxBlocks];
  std::atomic<bool> refused[MaxBlocks];
  std::atomic<int64_t> lastWrittenId[MaxChannels];
  std::atomic<bool> playing;  // a run is under way and not yet told to stop
  std::atomic<int64_t> blocksQueued, samplesQueued, blocksFreed, samplesWritten, samplesUnplayed;
  std::atomic<int64_t> freedBeforeTheirEnd, writtenPastTheirEnd, writtenOutOfOrder;
};

Ledger ledger;

// Java calls the natives from one thread at a time: the queuing and the level's reading
// take turns under this lock.
std::mutex javaCaller;

void onWrite(uint16_t channel, float value) {
  if (value == 0.0f) return;  // the zero written to each channel at the end of a run
  int64_t id = static_cast<int64_t>(value) - 1;
  int32_t written = ledger.written[id].fetch_add(1) + 1;
  ledger.samplesWritten.fetch_add(1);
  if (written > ledger.count[id].load()) ledger.writtenPastTheirEnd.fetch_add(1);
  if (ledger.lastWrittenId[channel].exchange(id) > id) ledger.writtenOutOfOrder.fetch_add(1);
}

void onFree(int64_t id, int32_t count) {
  int32_t unplayed = count - ledger.written[id].load();
  ledger.blocksFreed.fetch_add(1);
  ledger.samplesUnplayed.fetch_add(unplayed);
  if (unplayed != 0 && ledger.playing.load() && !ledger.refused[id].load()) {
    ledger.freedBeforeTheirEnd.fetch_add(1);
  }
}

void queueRandomBlocks(std::atomic<bool>* keepGoing, uint32_t seed) {
  std::mt19937 random(seed);
  for (int64_t id = 0; keepGoing->load() && id < MaxBlocks;) {
    if (liveSampleArrays() > MaxLiveBlocks) {
      sched_yield();
      continue;
    }
    int32_t channel = static_cast<int32_t>(random() % 9);  // 8: refused
    if (channel == 8 && random() % 2 == 0) channel = -1;
    uint32_t size = random() % 20;
    int32_t count = size == 0 ? 0 : (size == 1 ? 1 : static_cast<int32_t>(random() % 40));
    ledger.count[id].store(count);
    ledger.refused[id].store(channel < 0 || channel >= MaxChannels);
    ledger.blocksQueued.fetch_add(1);
    ledger.samplesQueued.fetch_add(count);
    {
      std::lock_guard<std::mutex> turn(javaCaller);
      enqueueBuffer(channel, newSamples(count, static_cast<float>(id + 1), id), count);
      updateCatchUp();
    }
    ++id;
  }
}

// Channel 0's level as native_queueLevel reads it. The turn is held a little past the read,
// queuing nothing, while the output thread goes on taking blocks: only the queue lock orders
// those against the read.
void readQueueLevel(std::atomic<bool>* keepGoing, std::atomic<int64_t>* reads,
                    std::atomic<int64_t>* outOfRange) {
  while (keepGoing->load(std::memory_order_relaxed)) {
    {
      std::lock_guard<std::mutex> turn(javaCaller);
      const int32_t level = queueLength();
      if (level < 0 || level > static_cast<int32_t>(MaxLiveBlocks) + 1) {
        outOfRange->fetch_add(1, std::memory_order_relaxed);
      }
      reads->fetch_add(1, std::memory_order_relaxed);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void playInterrupts(std::atomic<bool>* keepGoing) {
  while (keepGoing->load()) {
    if (!fakePiodaDeliverInterrupts(50)) sched_yield();  // between runs
  }
}

using StressTest = EngineTest;

TEST_F(StressTest, EveryQueuedBlockIsPlayedToItsEndOrFreedAtStop) {
  for (std::atomic<int64_t>& last : ledger.lastWrittenId) last.store(-1);
  fakePiodaKeepCalls(false);
  fakePiodaObserveWrites(onWrite);
  observeSampleFrees(onFree);
  std::mt19937 random(20261214);
  std::atomic<bool> queuing{true};
  std::atomic<bool> interrupting{true};
  std::atomic<bool> reading{true};
  std::atomic<int64_t> levelReads{0}, levelsOutOfRange{0};
  std::thread queuer(queueRandomBlocks, &queuing, static_cast<uint32_t>(random()));
  std::thread interrupter(playInterrupts, &interrupting);
  std::thread reader(readQueueLevel, &reading, &levelReads, &levelsOutOfRange);

  for (int32_t run = 0; run < Runs; ++run) {
    startRun(static_cast<int32_t>(random() % 9), static_cast<int32_t>(1 + random() % 100));
    ledger.playing.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
    ledger.playing.store(false);
    stopRun();
  }
  queuing.store(false);
  queuer.join();
  interrupting.store(false);
  interrupter.join();
  reading.store(false);
  reader.join();
  resetQueues();  // blocks left on channels not in use at the last stop
  observeSampleFrees(nullptr);
  fakePiodaObserveWrites(nullptr);

  std::printf("%d runs: %lld blocks (%lld samples) queued, %lld samples written, %lld freed unplayed;"
              " queue level read %lld times\n",
              Runs, static_cast<long long>(ledger.blocksQueued.load()),
              static_cast<long long>(ledger.samplesQueued.load()),
              static_cast<long long>(ledger.samplesWritten.load()),
              static_cast<long long>(ledger.samplesUnplayed.load()),
              static_cast<long long>(levelReads.load()));
  EXPECT_GT(ledger.samplesWritten.load(), 0);
  EXPECT_GT(levelReads.load(), 0);
  EXPECT_EQ(levelsOutOfRange.load(), 0);
  EXPECT_EQ(liveSampleArrays(), 0u);
  EXPECT_EQ(ledger.blocksFreed.load(), ledger.blocksQueued.load());
  EXPECT_EQ(ledger.samplesWritten.load() + ledger.samplesUnplayed.load(),
            ledger.samplesQueued.load());
  EXPECT_EQ(ledger.freedBeforeTheirEnd.load(), 0);
  EXPECT_EQ(ledger.writtenPastTheirEnd.load(), 0);
  EXPECT_EQ(ledger.writtenOutOfOrder.load(), 0);
}

}  // namespace
