// The soak's own checks (soak/soak_checks.h) and its heap ledger (soak/soak_heap.h), fed
// fabricated measurements: each check passes a sound measurement and fails on the fault it
// exists for. The soak itself passes on a sound library however weak its checks are, so only
// here does a weakened check show.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "soak_checks.h"
#include "soak_heap.h"

// soak_heap.cpp's lock, which soak_host_*.cpp provide in the soak.
namespace {
std::mutex heapLock;
}
void soakLock() { heapLock.lock(); }
void soakUnlock() { heapLock.unlock(); }

namespace {

// Turns an outcome into words so that a failed comparison prints them. The "?" is reached only by
// a value outside the enumerators.
const char* name(BurstOutcome outcome) {
  switch (outcome) {
    case BurstOutcome::Passed: return "passed";
    case BurstOutcome::TooSlow: return "too slow";
    case BurstOutcome::CutShort: return "cut short";
    case BurstOutcome::TimerBehind: return "timer behind";
    case BurstOutcome::SampledLate: return "sampled late";
  }
  return "?";
}

const char* name(GapOutcome outcome) {
  switch (outcome) {
    case GapOutcome::Passed: return "passed";
    case GapOutcome::Interrupted: return "interrupted";
    case GapOutcome::CutShort: return "cut short";
    case GapOutcome::SampledLate: return "sampled late";
  }
  return "?";
}

// A burst at 10 times the rate asked for at 100 s, sampled from 100.1 to 100.9 s: 0.8 s.
BurstSamples burst(uint32_t signalled, uint32_t due) {
  // The two counters start at different values, 5000 and 7000, so a check that subtracted one from
  // the other would get a wrong count. With 32000 signalled, the rate is 32000 / 0.8 = 40000 a
  // second, ten times the nominal 4000.
  return BurstSamples{10, 100.0, 100.1, 100.9, 5000, 5000 + signalled, 7000, 7000 + due, true};
}

// One burst with the verdict it must get. The cases below differ from a sound burst in as little
// as possible, so that a wrong verdict points at one rule.
struct BurstCase {
  const char* what;
  BurstSamples samples;
  BurstOutcome outcome;
  double rate;  // signalled per second; < 0: not looked at
};

TEST(SoakBurstCheck, RatesEachBurstOnTheInterruptsSignalledOverItsWindow) {
  BurstSamples cutShort = burst(32000, 32000);
  // The counts stay those of a sound burst; only the flag is cleared. The verdict must therefore
  // come from the flag and not from the rate.
  cutShort.toTheEnd = false;
  BurstSamples neverSampled = burst(32000, 32000);
  // A negative time stands for a sample never taken. No window exists then, so the expected rate
  // is 0, although the counters differ by 32000.
  neverSampled.firstAt = -1;
  BurstSamples pastItsEnd = burst(36000, 36000);
  // The window becomes 0.91 s, and 36000 over it is about 39560 a second, which is fast enough.
  // Only the late last sample can reject this burst.
  pastItsEnd.lastAt = 101.01;
  BurstSamples tooShort = burst(16000, 16000);
  // This leaves a window of 0.39 s. 16000 interrupts in it would be about 41000 a second, so the
  // rate is fine and only the short window can reject the burst.
  tooShort.firstAt = 100.51;
  BurstSamples wrapping = burst(32000, 32000);
  // The first reading is 4096 below 2^32, so adding 32000 wraps the last one to 27904. Subtracting
  // in unsigned 32-bit arithmetic still gives 32000; widening the readings before subtracting
  // would not.
  wrapping.signalledFirst = 0xFFFFF000u;
  wrapping.signalledLast = wrapping.signalledFirst + 32000;
  BurstSamples underWine = burst(9600, 9600);
  // At three times the nominal 4000 a second the rate asked is 12000, and 9600 / 0.8 s meets it
  // exactly. The same count judged at the default multiple of ten would be too slow.
  underWine.multiple = 3;
  BurstSamples nominalUnderWine = burst(3200, 3200);
  // 3200 / 0.8 s is 4000 a second, under half of the 12000 asked, so the smaller multiple must
  // still expose a timer that ignores it.
  nominalUnderWine.multiple = 3;
  const BurstCase cases[] = {
      {"sound: 40000 a second, as due", burst(32000, 32000), BurstOutcome::Passed, 40000},
      // The fault this check exists for, twice: the simulator's schedule ignores the
      // multiple, or only its delivery does (its lag then grows as asked).
      {"a timer that delivers no extra interrupts, due none either", burst(3200, 3200),
       BurstOutcome::TooSlow, 4000},
      {"a timer that delivers no extra interrupts, due ten times as many", burst(3200, 32000),
       BurstOutcome::TimerBehind, 4000},
      {"a timer that signals nothing, due nothing", burst(0, 0), BurstOutcome::TooSlow, 0},
      {"a timer far behind (starved), not passed", burst(12000, 32000), BurstOutcome::TimerBehind, 15000},
      {"a timer at 3/4 of the interrupts due kept up", burst(24000, 32000), BurstOutcome::Passed, 30000},
      {"a timer just under 3/4 of them did not", burst(23999, 32000), BurstOutcome::TimerBehind, -1},
      {"just over half the rate asked passes", burst(16008, 16008), BurstOutcome::Passed, 20010},
      {"just under half fails", burst(15992, 15992), BurstOutcome::TooSlow, 19990},
      // 16800 over the window's 0.8 s; over 0.9 s from the request it would be 18667.
      {"rated over the window, not from the request", burst(16800, 16800), BurstOutcome::Passed, 21000},
      {"a backlog signalled inside the window", burst(34000, 32000), BurstOutcome::Passed, 42500},
      {"cut short by a stop or the next fault, however sound", cutShort, BurstOutcome::CutShort, -1},
      {"cut short before its first sample", neverSampled, BurstOutcome::CutShort, 0},
      {"sampled past the burst's end", pastItsEnd, BurstOutcome::SampledLate, -1},
      {"a window of under half the burst", tooShort, BurstOutcome::SampledLate, -1},
      {"the counters wrapping inside the window", wrapping, BurstOutcome::Passed, 40000},
      {"three times the rate under wine", underWine, BurstOutcome::Passed, 12000},
      {"no extra interrupts under wine", nominalUnderWine, BurstOutcome::TooSlow, 4000},
  };
  for (const BurstCase& c : cases) {
    const BurstVerdict verdict = judgeBurst(c.samples);
    EXPECT_STREQ(name(verdict.outcome), name(c.outcome)) << c.what;
    // The tolerance of 0.5 absorbs the rounding of window lengths such as 100.9 - 100.1, which are
    // not exact in binary. A negative expected rate skips the comparison.
    if (c.rate >= 0) EXPECT_NEAR(verdict.signalledPerSecond, c.rate, 0.5) << c.what;
    // Only a burst that is too slow may carry a problem text. The other failed outcomes mean that
    // the burst could not be measured, which is not a fault of the library.
    EXPECT_EQ(verdict.problem.empty(), verdict.outcome != BurstOutcome::TooSlow) << c.what;
  }
}

// A gap asked for at 100 s, sampled from 100.5 to 101.5 s.
GapSamples gap(uint32_t interrupts, bool toTheEnd = true) {
  // The count starts at 900 rather than 0, so a check that looked at the last reading alone would
  // report interrupts in a sound gap.
  return GapSamples{100.0, 100.5, 101.5, 900, 900 + interrupts, toTheEnd};
}

struct GapCase {
  const char* what;
  GapSamples samples;
  GapOutcome outcome;
  int64_t interrupts;
};

TEST(SoakGapCheck, AnyInterruptInsideTheWindowFailsTheGap) {
  GapSamples neverSampled = gap(0, false);
  // Both times are negative because no sample was taken at all. The gap must come out as cut
  // short, not as passed for having counted nothing.
  neverSampled.firstAt = neverSampled.lastAt = -1;
  GapSamples pastItsEnd = gap(400);
  // The last sample falls after the gap, when interrupts are expected again. The 400 counted must
  // not be held against the gap, so the expected count is 0.
  pastItsEnd.lastAt = 102.1;
  GapSamples stopInGap = gap(0, false);
  // A stop ended this gap 0.4 s into its window. Finding no interrupt in the part that was seen
  // does not prove the whole gap silent, so it may not pass.
  stopInGap.lastAt = 100.9;
  const GapCase cases[] = {
      {"sound: none inside", gap(0), GapOutcome::Passed, 0},
      {"one interrupt inside", gap(1), GapOutcome::Interrupted, 1},
      {"interrupts inside one cut short", gap(3, false), GapOutcome::Interrupted, 3},
      {"none inside one cut short", stopInGap, GapOutcome::CutShort, 0},
      {"cut short before its first sample", neverSampled, GapOutcome::CutShort, 0},
      {"sampled past the gap's end: not judged", pastItsEnd, GapOutcome::SampledLate, 0},
  };
  for (const GapCase& c : cases) {
    const GapVerdict verdict = judgeGap(c.samples);
    EXPECT_STREQ(name(verdict.outcome), name(c.outcome)) << c.what;
    EXPECT_EQ(verdict.interrupts, c.interrupts) << c.what;
    // An interrupt seen inside a gap is a fault even when the gap was cut short, so the problem
    // text follows the Interrupted outcome and not the toTheEnd flag.
    EXPECT_EQ(verdict.problem.empty(), verdict.outcome != GapOutcome::Interrupted) << c.what;
  }
}

TEST(SoakFaultTally, ALongRunFailsUnlessItMeasuredABurstAndAGap) {
  FaultTally starved{};
  starved.bursts = 3;
  starved.gaps = 1;
  // Each of these bursts signals 3200 of 32000 due, a tenth, so each is judged as timer behind.
  // Three attempts therefore still leave no burst measured, which the long run must report.
  for (int i = 0; i < 3; ++i) tallyBurst(&starved, judgeBurst(burst(3200, 32000)));
  tallyGap(&starved, judgeGap(gap(0)));
  EXPECT_EQ(starved.burstsMeasured, 0);
  EXPECT_EQ(starved.burstsTimerBehind, 3);
  EXPECT_NE(checkFaultsMeasured(starved, 600), "") << "a long run with no burst measured";
  // The same tally is accepted for the shorter length: a short run may end before any fault could
  // be measured, so the demand applies to long runs only.
  EXPECT_EQ(checkFaultsMeasured(starved, 59), "") << "a short run";

  FaultTally noGap{};
  tallyBurst(&noGap, judgeBurst(burst(32000, 32000)));
  // The gap is silent but cut short, so it does not count as measured. The burst before it is
  // sound, which leaves the gap as the only thing missing.
  tallyGap(&noGap, judgeGap(gap(0, false)));
  EXPECT_NE(checkFaultsMeasured(noGap, 600), "") << "a long run with no gap measured";

  FaultTally sound{};
  tallyBurst(&sound, judgeBurst(burst(32000, 32000)));
  tallyBurst(&sound, judgeBurst(burst(3200, 3200)));
  // 24000 / 0.8 s is 30000 a second, between the 40000 and 4000 of the bursts before it. Coming
  // last, it shows that the extremes are kept and not overwritten by the latest rate.
  tallyBurst(&sound, judgeBurst(burst(24000, 24000)));
  tallyGap(&sound, judgeGap(gap(0)));
  EXPECT_EQ(checkFaultsMeasured(sound, 600), "");
  // Every measured burst counts, the slow one too.
  EXPECT_EQ(sound.burstsMeasured, 3);
  // A slow burst is still a measurement, so the tally of a long run passes here. Its fault is
  // reported by the burst's own verdict.
  EXPECT_EQ(sound.burstsTooSlow, 1);
  EXPECT_NEAR(sound.burstLowestRate, 4000, 0.5);
  EXPECT_NEAR(sound.burstHighestRate, 40000, 0.5);
}

// ---- the values of one run ------------------------------------------------------------------

struct Recording {
  // The defaults form a sound run: on each channel, the values queued equal those written before
  // the stop's 0.0 plus those freed. Channel 0 has 4 = 2 + 2 and channel 1 has 2 = 2 + 0.
  int32_t channels = 2;
  std::vector<float> queued[MaxChannels] = {{1, 2, 3, 4}, {-1, -2}};
  // Channel 0 stopped after two values, channel 1 after both; each then got its 0.0.
  std::vector<float> recorded[MaxChannels] = {{1, 2, 0}, {-1, -2, 0}};
  // Counts sample values, not blocks.
  int64_t freed[MaxChannels] = {2, 0};
  bool heapSeen = true;  // false: the 64-bit run, whose library heap is in the helper
};

struct RecordingCase {
  const char* what;
  void (*spoil)(Recording*);
  int64_t lost;  // < 0: a problem, lost not looked at
};

TEST(SoakRecordingCheck, EveryValueQueuedIsWrittenInOrderOrFreedAtTheStop) {
  // The expected losses fit a sum of two parts: values written that differ from the queue at their
  // place, and queued values neither written correctly nor freed. For {1, 3, 0} that is 1 for the
  // 3, plus 4 - 1 - 2 = 1, giving 2. With the heap out of sight only the first part remains,
  // giving 1.
  const RecordingCase cases[] = {
      {"sound", [](Recording*) {}, 0},
      {"a stop before anything played",
       [](Recording* r) {
         // Nothing but the stop's 0.0 is written, so all the queued values, four and two, have to
         // appear as freed for the sums to hold.
         r->recorded[0] = {0};
         r->recorded[1] = {0};
         r->freed[0] = 4;
         r->freed[1] = 2;
       },
       0},
      {"no channel in use",
       [](Recording* r) {
         // With no channel in use not even a 0.0 may be recorded, so the recordings are emptied as
         // well as the queues. Channel 1 already frees nothing.
         r->channels = 0;
         r->queued[0].clear();
         r->queued[1].clear();
         r->recorded[0].clear();
         r->recorded[1].clear();
         r->freed[0] = 0;
       },
       0},
      {"a value lost", [](Recording* r) { r->recorded[0] = {1, 3, 0}; }, 2},
      {"a value written twice", [](Recording* r) { r->recorded[0] = {1, 2, 2, 0}; }, 1},
      {"two values swapped", [](Recording* r) { r->recorded[1] = {-2, -1, 0}; }, 4},
      {"the last channel's values lost", [](Recording* r) { r->recorded[1] = {-1, 0}; }, 1},
      {"no 0.0 at the stop", [](Recording* r) { r->recorded[1] = {-1, -2}; }, -1},
      {"a value after the stop's 0.0", [](Recording* r) { r->recorded[0] = {1, 2, 0, 3}; }, -1},
      {"one value more freed at the stop than never written", [](Recording* r) { r->freed[0] = 3; }, 1},
      {"one value fewer", [](Recording* r) { r->freed[0] = 1; }, 1},
      {"a channel not in use written to", [](Recording* r) { r->recorded[5] = {7}; }, -1},
      {"a channel not in use freeing values at the stop", [](Recording* r) { r->freed[2] = 3; }, -1},
      {"heap out of sight: the values never written taken as freed",
       [](Recording* r) {
         r->heapSeen = false;
         // An absurd count that must have no effect: with heapSeen false the loop below passes
         // null in place of the freed counts.
         r->freed[0] = 99;
       },
       0},
      {"heap out of sight: a value lost",
       [](Recording* r) {
         r->heapSeen = false;
         r->recorded[0] = {1, 3, 0};
       },
       1},
      {"heap out of sight: two values swapped",
       [](Recording* r) {
         r->heapSeen = false;
         r->recorded[1] = {-2, -1, 0};
       },
       2},
      {"heap out of sight: no 0.0 at the stop",
       [](Recording* r) {
         r->heapSeen = false;
         r->recorded[1] = {-1, -2};
       },
       -1},
      {"heap out of sight: a channel not in use written to",
       [](Recording* r) {
         r->heapSeen = false;
         r->recorded[5] = {7};
       },
       -1},
  };
  for (const RecordingCase& c : cases) {
    // A fresh recording for each case keeps one case's damage from reaching the next.
    Recording r;
    c.spoil(&r);
    const RunCheck check = checkRecording(r.channels, r.queued, r.recorded, r.heapSeen ? r.freed : nullptr);
    // A case with a negative lost also lands here as one that needs a problem text, since only a
    // lost of exactly 0 counts as sound.
    EXPECT_EQ(check.problems.empty(), c.lost == 0) << c.what << ": " << check.problems;
    if (c.lost >= 0) EXPECT_EQ(check.lost, c.lost) << c.what;
  }
  Recording sound;
  const RunCheck check = checkRecording(sound.channels, sound.queued, sound.recorded, sound.freed);
  EXPECT_EQ(check.queued, 6);
  // The four are 1, 2, -1 and -2. The two 0.0 values belong to the stop and are left out, so that
  // written plus freed gives the six queued.
  EXPECT_EQ(check.written, 4);
  EXPECT_EQ(check.freedAtStop, 2);
}

TEST(SoakRecordingCheck, AFailedStartRecordsNothing) {
  std::vector<float> recorded[MaxChannels];
  EXPECT_EQ(checkNothingRecorded(recorded), "");
  // A single 0.0 is enough to fail, even on a high channel: after a failed start there is no stop
  // that could have written it.
  recorded[7] = {0};
  EXPECT_NE(checkNothingRecorded(recorded), "");
}

// ---- the process after a cleanup --------------------------------------------------------------

struct ResourceCase {
  const char* what;
  void (*spoil)(HeapTally*, ProcessCounts* now, ProcessCounts* atStart);
  bool sound;
};

TEST(SoakResourceCheck, OnlyBlocksOnChannelsNotInUseOutlastACleanup) {
  const ResourceCase cases[] = {
      {"sound", [](HeapTally*, ProcessCounts*, ProcessCounts*) {}, true},
      {"another heap block outstanding", [](HeapTally* h, ProcessCounts*, ProcessCounts*) { h->liveBlocks += 1; },
       false},
      {"a queued block outstanding",
       [](HeapTally* h, ProcessCounts*, ProcessCounts*) {
         // A queued block is two heap blocks, the sample array and its record, and both are part
         // of the total as well. The two counts therefore move together by two.
         h->liveBlocks += 2;
         h->liveQueuedBlocks += 2;
       },
       false},
      {"a block on a channel not in use freed by the stop",
       [](HeapTally* h, ProcessCounts*, ProcessCounts*) {
         // Too few blocks are as wrong as too many, so the check has to be for equality. The next
         // case lowers only the queued count: the total still reads four, and only the queued
         // count gives it away.
         h->liveBlocks -= 2;
         h->liveQueuedBlocks -= 2;
       },
       false},
      {"a block on a channel not in use freed, and another heap block left in its place",
       [](HeapTally* h, ProcessCounts*, ProcessCounts*) { h->liveQueuedBlocks -= 2; }, false},
      {"a block freed before its end", [](HeapTally* h, ProcessCounts*, ProcessCounts*) { h->freedBeforeTheirEnd = 1; },
       false},
      {"a free of a block never allocated", [](HeapTally* h, ProcessCounts*, ProcessCounts*) { h->untrackedFrees = 1; },
       false},
      {"a thread left", [](HeapTally*, ProcessCounts* now, ProcessCounts*) { now->threads += 1; }, false},
      {"a handle left", [](HeapTally*, ProcessCounts* now, ProcessCounts*) { now->handles += 1; }, false},
      {"handles not counted here",
       [](HeapTally*, ProcessCounts* now, ProcessCounts* atStart) {
         // A count of -1 means that handles are not counted here. It has to be accepted when both
         // sides have it.
         now->handles = atStart->handles = -1;
       },
       true},
      {"a handle of the library open", [](HeapTally*, ProcessCounts* now, ProcessCounts*) { now->libraryHandles += 1; },
       false},
      {"a handle of the library closed that it held at the start",
       [](HeapTally*, ProcessCounts* now, ProcessCounts* atStart) {
         // A drop from five to four fails too: the library's handles are compared with the start
         // for equality, not just for growth.
         atStart->libraryHandles = 5;
         now->libraryHandles = 4;
       },
       false},
      {"the helper's handles and process, as at the start",
       [](HeapTally*, ProcessCounts* now, ProcessCounts* atStart) {
         // Nonzero counts are fine as long as they match the start, so the check may not demand
         // zero.
         now->libraryHandles = atStart->libraryHandles = 5;
         now->helpers = atStart->helpers = 1;
       },
       true},
      {"a second helper process",
       [](HeapTally*, ProcessCounts* now, ProcessCounts* atStart) {
         atStart->helpers = 1;
         now->helpers = 2;
       },
       false},
      {"the helper gone",
       [](HeapTally*, ProcessCounts* now, ProcessCounts* atStart) {
         atStart->helpers = 1;
         now->helpers = 0;
       },
       false},
  };
  for (const ResourceCase& c : cases) {
    HeapTally heap{};
    // All four live blocks are queued ones on channels not in use, which matches the 4 passed to
    // checkResources. The unspoiled case is therefore sound.
    heap.liveBlocks = heap.liveQueuedBlocks = 4;
    ProcessCounts now{3, 12, 0, -1}, atStart{3, 12, 0, -1};
    c.spoil(&heap, &now, &atStart);
    const std::string problems = checkResources(&heap, 4, now, atStart);
    EXPECT_EQ(problems.empty(), c.sound) << c.what << ": " << problems;
  }
}

// The 64-bit run: the library's heap is in the helper, out of sight; the rest is checked.
TEST(SoakResourceCheck, WithTheHeapOutOfSightTheProcessIsStillChecked) {
  const ProcessCounts atStart{3, -1, 5, 1};
  // Four blocks are expected but no tally is given, so a null tally has to skip the heap
  // comparison rather than count as zero blocks.
  EXPECT_EQ(checkResources(nullptr, 4, atStart, atStart), "");
  // Each of these three calls raises one count by one, first the threads, then the library's
  // handles, then the helpers, so that each is shown to be checked on its own.
  EXPECT_NE(checkResources(nullptr, 4, ProcessCounts{4, -1, 5, 1}, atStart), "");
  EXPECT_NE(checkResources(nullptr, 4, ProcessCounts{3, -1, 6, 1}, atStart), "");
  EXPECT_NE(checkResources(nullptr, 4, ProcessCounts{3, -1, 5, 2}, atStart), "");
}

// ---- the heap ledger -----------------------------------------------------------------------

// A block as native_queueData allocates it (the sample array, then the record), and its
// record freed as the library frees it: during a stop, during a start, or while playing.
enum class FreedDuring { Play, Stop, Start };

struct HeapCase {
  const char* what;
  int32_t count, position;
  FreedDuring during;
  // The first counts the values left unwritten at a stop, the second the blocks freed too early
  // while playing. A block freed by a start adds to neither.
  int64_t freedAtStop, freedBeforeTheirEnd;
};

TEST(SoakHeapLedger, ReadsWhatEachBlockLeftUnwrittenWhenItIsFreed) {
  const HeapCase cases[] = {
      {"played to its end", 5, 5, FreedDuring::Play, 0, 0},
      {"freed while playing with values left", 5, 2, FreedDuring::Play, 0, 1},
      {"freed at a stop after 3 of 5", 5, 3, FreedDuring::Stop, 2, 0},
      {"freed at a stop unplayed", 5, 0, FreedDuring::Stop, 5, 0},
      {"freed at a stop played to its end", 5, 5, FreedDuring::Stop, 0, 0},
      {"left on a channel not in use, freed by the next start", 5, 0, FreedDuring::Start, 0, 0},
  };
  for (const HeapCase& c : cases) {
    // The ledger's totals last across cases, so the expectations compare differences with this
    // reading instead of absolute numbers.
    const HeapTally before = heapTally();
    float samples[8];
    SampleBuffer record{samples, c.count, 0, nullptr};
    // The allocations reported between this call and heapEndQueue are entered as one queued block
    // on channel 3, the array first and the record second. The frees are looked up under freed[3]
    // below.
    heapBeginQueue(3);
    heapOnAllocate(samples, sizeof samples);
    heapOnAllocate(&record, sizeof record);
    heapEndQueue();
    EXPECT_EQ(heapTally().liveQueuedBlocks, before.liveQueuedBlocks + 2) << c.what;

    // Set only after the allocations were reported, so the ledger has to read the position when
    // the block is freed. Read earlier it would be 0, and the stop after 3 of 5 would give 5
    // instead of 2.
    record.position = c.position;
    // At most one of the two flags is on. Both stay off for a block freed while playing, where
    // values left over count as a fault.
    heapSetStopping(c.during == FreedDuring::Stop);
    heapSetStarting(c.during == FreedDuring::Start);
    heapOnFree(samples);
    heapOnFree(&record);
    heapSetStopping(false);
    heapSetStarting(false);
    int64_t freed[MaxChannels];
    // Taking the counts must also reset them: the third case leaves 2 on channel 3 and the fourth
    // expects 5, not 7.
    heapTakeStopFrees(freed);
    const HeapTally after = heapTally();
    EXPECT_EQ(freed[3], c.freedAtStop) << c.what;
    EXPECT_EQ(after.freedBeforeTheirEnd - before.freedBeforeTheirEnd, c.freedBeforeTheirEnd) << c.what;
    EXPECT_EQ(after.liveBlocks, before.liveBlocks) << c.what;
    EXPECT_EQ(after.liveQueuedBlocks, before.liveQueuedBlocks) << c.what;
  }
  const int64_t untracked = heapTally().untrackedFrees;
  // This address was never reported as allocated. Its free must raise the untracked count by
  // exactly one.
  int stranger = 0;
  heapOnFree(&stranger);
  EXPECT_EQ(heapTally().untrackedFrees, untracked + 1);
}

}  // namespace
