// The lines a recording of the library itself (QOR_OMEGAPIO_RECORD) holds beside its values:
// '#kind,time_s,fields', which other readers of the CSV skip as comments. The one pass reads
// them into this record; like the rest of the scan, nothing here grows with the recording.
//   #start,T,CHANNELS,DATE     the run's start (native_init), channels in use, UTC date
//   #hold,T,on,C               output held: channel C's queue ran dry (-1: the run starts held)
//   #hold,T,off                output goes on: the first block taken after the hold
//   #catchup,T,LEVEL,DIVIDER   catch-up's level (0: off) and the divider from this step on
//   #clockcheck,T,SECONDS,DIV  a clock check: the seconds it measured, the divider it set
//                              ('-': catch-up was off, it set none)
//   #merged,T,N                the wait at T was satisfied once for N + 1 interrupts
//   #lost,T,N                  N records did not fit the library's ring before T
//   #end,T,LOST                native_cleanup closed the recording; LOST records lost in all
//   #timer,T,RATE,SECONDS      the board timer's interrupts a second, measured from the waits'
//                              spacing over the SECONDS before T
//   #nointerrupts,T,BLOCKS     no interrupt came in the first second; BLOCKS queued then
//   #cut,T,CAUSE               the library could not write the file any more: nothing after T
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum RecordedKind {
  KindStart, KindHold, KindCatchUp, KindClockCheck, KindMerged, KindLost, KindEnd,
  KindTimer, KindNoInterrupts, KindCut,
};

struct RecordedEvents {
  bool any;              // some line of a known kind
  bool started, ended;   // its #start and #end lines
  int32_t channelsInUse;
  std::string startDate;
  // The first #start line's date as calendar seconds (UTC), when it is one: times of the
  // recording count from it.
  bool dated;
  int64_t startCalendarSeconds;
  uint64_t endLost;

  // Holds the library recorded (not inferred from silences): count and time of those in the
  // window (also those that began before it), and what began those that began in it.
  uint64_t holds, holdsAtStart, holdsByChannel[8];
  int64_t heldMicros, longestHoldMicros;
  bool holdOn;
  int64_t holdSince;
  std::vector<uint8_t> holdColumns;

  // Catch-up spans: from a level above 0 to level 0.
  uint64_t catchUps;
  int64_t catchUpMicros;
  int32_t level;
  int64_t catchUpSince;
  std::vector<uint8_t> catchUpColumns;

  // Clock checks: by the divider they set (19, 20, 21), and those under catch-up off.
  uint64_t clockChecks, checksByDivider[3], checksNoDivider;
  std::vector<uint8_t> clockCheckColumns;

  // Waits that merged interrupts, and the interrupts they merged.
  uint64_t mergedWaits, mergedInterrupts;
  int32_t mostMerged;
  std::vector<uint32_t> mergedColumns;  // interrupts merged per pixel column

  uint64_t lostRecords;

  // The timer's rate figures: their windows' seconds in all, the rate over them all (weighted
  // by their windows), the lowest and highest figure, and how many lie off the rate by more
  // than TimerRateTolerance.
  uint64_t timerFigures, timerFiguresOff;
  double timerSeconds, timerInterrupts, lowestRate, highestRate;
  bool noInterrupts;
  int64_t noInterruptsMicros;
  int64_t blocksQueuedThen;
  bool cut;
  int64_t cutMicros;
  std::string cutCause;
};

// The kind named by the `length` characters at `name`; -1 for one this reader does not know
// (a comment, or a kind of a later library), which the pass skips.
int recordedKindOf(const char* name, size_t length);

struct Scan;
// Takes one line of a known kind at `micros`, its fields after the time from `fields` up to
// its end of line (`fieldsEnd`, excluding it). `inWindow` false: the line lies before the
// window, and only sets the state that reaches into it. False with `what` set for fields
// that do not fit the kind. For the viewer page, a hold or catch-up span goes to addSpan at
// its end, a clock check, a merged wait or lost records to addMark.
bool addRecordedEvent(Scan* scan, int kind, int64_t micros, bool inWindow, const char* fields,
                      const char* fieldsEnd, std::string* what);
// After the pass: spans still open end at `endMicros` (the window's or the recording's end).
void finishRecordedEvents(Scan* scan, int64_t endMicros);
