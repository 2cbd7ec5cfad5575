// Pixel columns: many values reduced to what one column of a scope shows.
#pragma once
#include <cmath>
#include <cstdint>

#include "recording.h"

// a * b / c rounded down, or up with `up`, exact for 0 <= a <= LatestMicros, 0 <= b <= INT_MAX
// and 0 < c: 64 bits hold the product for up to 9223 columns (any screen's width), 128 beyond.
constexpr int64_t ColumnsIn64Bits = INT64_MAX / LatestMicros;
inline int64_t scaledDown(int64_t a, int64_t b, int64_t c, bool up) {
  if (b <= ColumnsIn64Bits) return (a * b + (up ? c - 1 : 0)) / c;
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * static_cast<uint64_t>(b);
  const unsigned __int128 rounding = up ? static_cast<uint64_t>(c - 1) : 0;
  return static_cast<int64_t>((product + rounding) / static_cast<uint64_t>(c));
}

// The column of `micros` on an axis from `fromMicros` to `toMicros` split into `columns`.
inline int columnOf(int64_t micros, int64_t fromMicros, int64_t toMicros, int columns) {
  if (micros <= fromMicros) return 0;
  if (micros >= toMicros) return columns - 1;
  return static_cast<int>(scaledDown(micros - fromMicros, columns, toMicros - fromMicros, false));
}

// The first microsecond of column `column` (up to `columns`: the axis' end) of that axis.
inline int64_t columnStart(int column, int64_t fromMicros, int64_t toMicros, int columns) {
  return fromMicros + scaledDown(toMicros - fromMicros, column, columns, true);
}

// Inline: the reader's pass calls it for every value.
inline void addToColumn(Column* column, double value) {
  ++column->count;
  column->last = value;
  if (std::isfinite(value)) {
    if (!column->anyFinite || value < column->minFinite) column->minFinite = value;
    if (!column->anyFinite || value > column->maxFinite) column->maxFinite = value;
    column->anyFinite = true;
  } else if (std::isnan(value)) {
    column->nan = true;
  } else if (value > 0) {
    column->posInf = true;
  } else {
    column->negInf = true;
  }
}

// The values of column `c`, added after those of `into`.
inline void mergeColumn(Column* into, const Column& c) {
  if (c.count == 0) return;
  into->count += c.count;
  into->posInf |= c.posInf;
  into->negInf |= c.negInf;
  into->nan |= c.nan;
  if (c.anyFinite) {
    if (!into->anyFinite || c.minFinite < into->minFinite) into->minFinite = c.minFinite;
    if (!into->anyFinite || c.maxFinite > into->maxFinite) into->maxFinite = c.maxFinite;
    into->anyFinite = true;
  }
  into->last = c.last;
}
