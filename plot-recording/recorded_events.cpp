/*
 * Turns the library's own '#' lines of a recording into the totals, per-column flags, spans and
 * marks of the scan's RecordedEvents. The pass asks recordedKindOf for a line's kind, then gives
 * its fields to addRecordedEvent in time order, and calls finishRecordedEvents once after the last
 * line. Holds and catch-ups are states: one line opens them, a later one closes them, and only
 * closing adds their count, time, columns and span. Lines before the window are checked in full
 * too, but leave only state and run facts behind.
 */
#include "recorded_events.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "../omegapio/engine/recording_files.h"
#include "append_text.h"
#include "../omegapio/common/timer_rate_tolerance.h"
#include "../omegapio/engine/board_timer.h"
#include "column.h"
#include "recording.h"

namespace {

// Indexed by RecordedKind: recordedKindOf returns the position here as the kind, so the order must
// stay that of the enum.
const char* const KindNames[] = {"start",  "hold",  "catchup",      "clockcheck", "merged",
                                 "lost",   "end",   "timer",        "nointerrupts", "cut"};

// The kinds of span and mark the viewer page shows them as, named as the picture's key names
// them; "hold (recorded)" stands apart from the holds inferred from silences ("hold").
const char RecordedHoldKind[] = "hold (recorded)";
// Span and Mark keep the pointer to a kind's name, not a copy, so these names must last as long as
// the scan.
const char CatchUpKind[] = "catch-up";
const char ClockCheckKind[] = "clock check";
const char MergedKind[] = "merged wait";
const char LostKind[] = "lost records";
const char TimerRateKind[] = "timer rate";
const char NoInterruptsKind[] = "no interrupts";
const char CutKind[] = "recording cut";

// The fields after the time: each after its comma, up to the next one.
struct Fields {
  // Pointers into the line itself, not terminated: each is read only with its length, and only
  // below `count`, as the rest is unset.
  const char* text[4];
  size_t length[4];
  int count;
};

// Expects `p` at the comma after the time, or at `end` for a line without fields (count 0, true).
// ",on,3" gives "on" and "3"; a lone "," gives one empty field. A fifth field makes it false.
bool splitFields(const char* p, const char* end, Fields* f) {
  f->count = 0;
  while (p < end) {
    if (*p != ',' || f->count == 4) return false;
    const char* start = ++p;
    while (p < end && *p != ',') ++p;
    f->text[f->count] = start;
    f->length[f->count] = static_cast<size_t>(p - start);
    ++f->count;
  }
  return true;
}

bool is(const Fields& f, int i, const char* word) {
  return f.length[i] == strlen(word) && memcmp(f.text[i], word, f.length[i]) == 0;
}

// A whole field as an integer within [lo, hi].
bool integer(const Fields& f, int i, int64_t lo, int64_t hi, int64_t* out) {
  // from_chars takes no leading space or '+', and `ptr` must reach the field's end, so "7x" and an
  // empty field fail. `*out` may have been written even when the range check then fails.
  const char* end = f.text[i] + f.length[i];
  const std::from_chars_result r = std::from_chars(f.text[i], end, *out);
  return r.ec == std::errc() && r.ptr == end && *out >= lo && *out <= hi;
}

// A whole field of digits with one point and exactly `decimals` digits after it (as %.3f
// writes it), in thousandths; no sign.
bool fixedPoint(const Fields& f, int i, int64_t* thousandths) {
  const char* p = f.text[i];
  const char* end = p + f.length[i];
  const char* point = static_cast<const char*>(memchr(p, '.', f.length[i]));
  // Exactly three digits must follow the point, because they are read as a whole number of
  // thousandths: "12.050" gives 12 * 1000 + 50 = 12050, while the 5 of "12.5" would count as 5
  // thousandths.
  if (point == nullptr || end - point != 4 || point == p) return false;
  int64_t whole = 0, part = 0;
  std::from_chars_result r = std::from_chars(p, point, whole);
  if (r.ec != std::errc() || r.ptr != point || whole < 0 || whole > 1000000000) return false;
  r = std::from_chars(point + 1, end, part);
  if (r.ec != std::errc() || r.ptr != end || part < 0) return false;
  *thousandths = whole * 1000 + part;
  return true;
}

int columnAt(const Scan& scan, int64_t micros) {
  return columnOf(micros, scan.axisFromMicros, scan.axisToMicros, scan.columns);
}

void markColumns(const Scan& scan, std::vector<uint8_t>* columns, int64_t from, int64_t to) {
  // Sized at the first mark, so an empty vector means that nothing of this sort fell in the
  // window.
  if (columns->empty()) columns->assign(scan.columns, 0);
  // Both ends are included: an instant, or a span shorter than a column, still marks one.
  for (int c = columnAt(scan, from), last = columnAt(scan, to); c <= last; ++c) (*columns)[c] = 1;
}

// Does nothing without an open hold, so the call after the pass adds nothing to a hold that #hold
// off or #end has closed.
void endHold(Scan* scan, int64_t micros) {
  RecordedEvents& e = scan->events;
  if (!e.holdOn) return;
  e.holdOn = false;
  ++e.holds;  // counted at its end: one that began before the window counts too
  const int64_t span = micros - e.holdSince;
  e.heldMicros += span;
  if (span > e.longestHoldMicros) e.longestHoldMicros = span;
  markColumns(*scan, &e.holdColumns, e.holdSince, micros);
  addSpan(scan, RecordedHoldKind, e.holdSince, micros);
}

// Leaves `level` as it is: the caller must set it afterwards, or the same span would be counted
// again at the next end.
void endCatchUp(Scan* scan, int64_t micros) {
  RecordedEvents& e = scan->events;
  if (e.level == 0) return;
  ++e.catchUps;
  e.catchUpMicros += micros - e.catchUpSince;
  markColumns(*scan, &e.catchUpColumns, e.catchUpSince, micros);
  addSpan(scan, CatchUpKind, e.catchUpSince, micros);
}

std::string countText(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// `name` points into the line and is not terminated, so lengths are compared before bytes.
int recordedKindOf(const char* name, size_t length) {
  for (int k = 0; k < static_cast<int>(sizeof KindNames / sizeof KindNames[0]); ++k) {
    if (strlen(KindNames[k]) == length && memcmp(KindNames[k], name, length) == 0) return k;
  }
  return -1;
}

bool addRecordedEvent(Scan* scan, int kind, int64_t micros, bool inWindow, const char* fields,
                      const char* fieldsEnd, std::string* what) {
  RecordedEvents& e = scan->events;
  Fields f;
  int64_t a = 0, b = 0;
  const bool split = splitFields(fields, fieldsEnd, &f);
  e.any = true;
  // The window starts with the state the lines before it left: a hold or catch-up under way
  // counts from the window's start.
  const int64_t at = inWindow ? micros : scan->axisFromMicros;
  switch (kind) {
    case KindStart:
      if (!split || f.count != 2 || !integer(f, 0, 0, 8, &a)) {
        *what = "not #start,time,channels,date";
        return false;
      }
      e.started = true;
      e.channelsInUse = static_cast<int32_t>(a);
      e.startDate = shownText(f.text[1], f.text[1] + f.length[1]);
      // Every part of a run repeats its start; the first one dates the recording.
      if (!e.dated) {
        // `dated` stays false when the date does not parse, so a later #start can still date the
        // recording.
        e.dated = f.length[1] == 20 && parseUtc(e.startDate.c_str(), &e.startCalendarSeconds);
      }
      return true;
    case KindHold:
      if (split && f.count == 2 && is(f, 0, "on") && integer(f, 1, -1, 7, &a)) {
        if (e.holdOn) return true;  // already held: the library records none such
        e.holdOn = true;
        e.holdSince = at;
        // A hold from before the window will count in `holds` but not by what began it, so those
        // counts can add up to less than `holds`.
        if (!inWindow) return true;
        if (a < 0) {
          ++e.holdsAtStart;
        } else {
          ++e.holdsByChannel[a];
        }
        return true;
      }
      if (split && f.count == 1 && is(f, 0, "off")) {
        if (inWindow) {
          endHold(scan, micros);
        } else {
          // Over before the window opened: dropped without being counted.
          e.holdOn = false;
        }
        return true;
      }
      *what = "not #hold,time,on,channel or #hold,time,off";
      return false;
    case KindCatchUp:
      if (!split || f.count != 2 || !integer(f, 0, 0, 2, &a) || !integer(f, 1, 1, 65535, &b)) {
        *what = "not #catchup,time,level,divider";
        return false;
      }
      // A change between levels above 0 keeps the span open: level 1 at 3.0 s, 2 at 3.4 s and 0 at
      // 4.0 s make one catch-up of 1.0 s.
      if (a == 0) {
        if (inWindow) endCatchUp(scan, micros);
      } else if (e.level == 0) {
        e.catchUpSince = at;
      }
      // Set last, since the steps above need the level before this line.
      e.level = static_cast<int32_t>(a);
      return true;
    case KindClockCheck:
      if (!split || f.count != 2 || !integer(f, 0, INT32_MIN, INT32_MAX, &a) ||
          !(is(f, 1, "-") || integer(f, 1, 1, 65535, &b))) {
        *what = "not #clockcheck,time,seconds,divider";
        return false;
      }
      if (!inWindow) return true;
      ++e.clockChecks;
      // `b` is still 0 only for "-", as a divider is at least 1.
      if (b == 0) {
        ++e.checksNoDivider;
      } else if (b >= 19 && b <= 21) {
        // Dividers 19, 20 and 21 go to 0, 1 and 2; another one counts in `clockChecks` alone.
        ++e.checksByDivider[b - 19];
      }
      markColumns(*scan, &e.clockCheckColumns, micros, micros);
      addMark(scan, ClockCheckKind, micros,
              (b == 0 ? std::string("catch-up off, no divider set")
                      : "divider set " + std::to_string(b)) +
                  ", " + std::to_string(a) + " s measured");
      return true;
    case KindMerged:
      if (!split || f.count != 1 || !integer(f, 0, 1, INT32_MAX, &a)) {
        *what = "not #merged,time,interrupts";
        return false;
      }
      if (!inWindow) return true;
      ++e.mergedWaits;
      e.mergedInterrupts += static_cast<uint64_t>(a);
      if (a > e.mostMerged) e.mostMerged = static_cast<int32_t>(a);
      // Holds sums of interrupts, not flags, so markColumns does not serve here.
      if (e.mergedColumns.empty()) e.mergedColumns.assign(scan->columns, 0);
      e.mergedColumns[columnAt(*scan, micros)] += static_cast<uint32_t>(a);
      addMark(scan, MergedKind, micros, countText(a, "interrupt", "interrupts") + " merged");
      return true;
    case KindLost:
      if (!split || f.count != 1 || !integer(f, 0, 1, INT32_MAX, &a)) {
        *what = "not #lost,time,records";
        return false;
      }
      if (!inWindow) return true;
      e.lostRecords += static_cast<uint64_t>(a);
      addMark(scan, LostKind, micros, countText(a, "record", "records") + " lost before it");
      return true;
    case KindEnd:
      if (!split || f.count != 1 || !integer(f, 0, 0, INT64_MAX, &a)) {
        *what = "not #end,time,records lost";
        return false;
      }
      e.ended = true;
      // The total the line itself states, kept even from before the window; `lostRecords` adds up
      // the #lost lines inside it.
      e.endLost = static_cast<uint64_t>(a);
      if (inWindow) {
        // Closed at the run's end, so that finishRecordedEvents does not stretch them to the end
        // of the window.
        endHold(scan, micros);
        endCatchUp(scan, micros);
        e.level = 0;
      }
      return true;
    case KindTimer: {
      int64_t seconds = 0;
      if (!split || f.count != 2 || !fixedPoint(f, 0, &a) || !fixedPoint(f, 1, &seconds) ||
          seconds == 0) {
        *what = "not #timer,time,interrupts a second,seconds";
        return false;
      }
      if (!inWindow) return true;
      // Both fields were read in thousandths. A figure over 0 seconds was refused above, so
      // `timerSeconds` is above 0 once there is a figure.
      const double rate = a / 1e3, span = seconds / 1e3;
      // The first figure sets both bounds whatever they held, so `timerFigures` may only be raised
      // after these two lines.
      if (e.timerFigures == 0 || rate < e.lowestRate) e.lowestRate = rate;
      if (e.timerFigures == 0 || rate > e.highestRate) e.highestRate = rate;
      ++e.timerFigures;
      e.timerSeconds += span;
      // Weights each rate by its seconds: 200 over 10 s and 190 over 30 s give 7700 interrupts in
      // 40 s, so 192.5 a second, not 195.
      e.timerInterrupts += rate * span;
      // The deviation as a fraction of the nominal rate: 0.01 is one percent fast, and the mark's
      // text shows it times 100.
      const double off = rate / TimerInterruptsPerSecond - 1;
      if (off > TimerRateTolerance || off < -TimerRateTolerance) ++e.timerFiguresOff;
      char text[96];
      snprintf(text, sizeof text, "%.3f interrupts a second over %.3f s (%+.2f %%)", rate, span,
               off * 100);
      addMark(scan, TimerRateKind, micros, text);
      return true;
    }
    case KindNoInterrupts:
      if (!split || f.count != 1 || !integer(f, 0, 0, INT32_MAX, &a)) {
        *what = "not #nointerrupts,time,blocks queued";
        return false;
      }
      if (!inWindow) return true;
      e.noInterrupts = true;
      e.noInterruptsMicros = micros;
      e.blocksQueuedThen = a;
      addMark(scan, NoInterruptsKind, micros,
              "none since the start, " + countText(a, "block", "blocks") + " queued");
      return true;
    case KindCut:
      // The cause is the system's own words: any text.
      if (!split || f.count < 1) {
        *what = "not #cut,time,cause";
        return false;
      }
      // Kept also when it lies before the window; only the mark needs the window.
      e.cut = true;
      e.cutMicros = micros;
      e.cutCause.assign(f.text[0], static_cast<size_t>(fieldsEnd - f.text[0]));
      if (inWindow) addMark(scan, CutKind, micros, "the file could not be written after it: " + e.cutCause);
      return true;
    default:
      return true;
  }
}

// Must follow the last line, as it closes what is open at `endMicros`; with nothing open it
// changes no total.
void finishRecordedEvents(Scan* scan, int64_t endMicros) {
  endHold(scan, endMicros);
  endCatchUp(scan, endMicros);
  scan->events.level = 0;
}
