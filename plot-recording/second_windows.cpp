#include "second_windows.h"

#include <algorithm>

#include "column.h"

namespace {

// Window `w` of `ch` closed with `n` values; returns the column of its start.
int closeWindow(const Scan& scan, ChannelScan* ch, int64_t w, uint32_t n) {
  if (!ch->anyClosed || n < ch->lowestPerSecond) ch->lowestPerSecond = n;
  if (!ch->anyClosed || n > ch->highestPerSecond) ch->highestPerSecond = n;
  ch->anyClosed = true;
  ch->lastPerSecond = n;
  const int column = columnOf(ch->firstMicros + w * MicrosPerSecond, scan.axisFromMicros,
                              scan.axisToMicros, scan.columns);
  addToColumn(&ch->perSecondColumns[column], n);
  return column;
}

// The window being filled, closed.
void closeFilled(const Scan& scan, ChannelScan* ch) {
  closeWindow(scan, ch, ch->window, ch->windowValues);
  keepWorst(&ch->lowestWindows, Moment{ch->firstMicros + ch->window * MicrosPerSecond, ch->windowValues}, false);
}

int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }  // a >= 0, b > 0

}  // namespace

// A span without values costs one step per pixel column it crosses, not one per second: only
// the first empty window starting in each column changes what that column shows.
void advanceWindow(const Scan& scan, ChannelScan* ch, int64_t next) {
  if (ch->headOpen) {
    ch->headValues = ch->windowValues;
    ch->headOpen = false;
  } else {
    closeFilled(scan, ch);
  }
  if (ch->window + 1 < next) {
    keepWorst(&ch->lowestWindows, Moment{ch->firstMicros + (ch->window + 1) * MicrosPerSecond, 0}, false);
  }
  for (int64_t w = ch->window + 1; w < next;) {
    const int column = closeWindow(scan, ch, w, 0);
    if (column == scan.columns - 1) break;
    const int64_t nextColumnStart =
        columnStart(column + 1, scan.axisFromMicros, scan.axisToMicros, scan.columns);
    w = std::max(w + 1, ceilDiv(nextColumnStart - ch->firstMicros, MicrosPerSecond));
  }
  if (next - 1 != ch->window) ch->lastPerSecond = 0;
  ch->window = next;
  ch->windowValues = 0;
}

void joinWindows(const Scan& scan, ChannelScan* ch, const ChannelScan& piece) {
  // The window the piece began in: the one being filled, or one after it.
  if (piece.headWindow != ch->window) advanceWindow(scan, ch, piece.headWindow);
  if (piece.headOpen) {  // the piece closed no window
    ch->windowValues += piece.windowValues;
    return;
  }
  ch->windowValues += piece.headValues;
  closeFilled(scan, ch);
  // The piece closed its windows after that one.
  if (piece.anyClosed) {
    ch->lowestPerSecond = std::min(ch->lowestPerSecond, piece.lowestPerSecond);
    ch->highestPerSecond = std::max(ch->highestPerSecond, piece.highestPerSecond);
    ch->lastPerSecond = piece.lastPerSecond;
  }
  mergeWorst(&ch->lowestWindows, piece.lowestWindows, false);
  for (size_t col = 0; col < piece.perSecondColumns.size(); ++col) {
    mergeColumn(&ch->perSecondColumns[col], piece.perSecondColumns[col]);
  }
  ch->window = piece.window;
  ch->windowValues = piece.windowValues;
}
