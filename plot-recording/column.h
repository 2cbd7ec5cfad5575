// Pixel columns: many values reduced to what one column of a scope shows.
#pragma once
#include <cmath>
#include <cstdint>

#include "recording.h"

// The column of `micros` on an axis from `fromMicros` to `toMicros` split into `columns`.
inline int columnOf(int64_t micros, int64_t fromMicros, int64_t toMicros, int columns) {
  int64_t column = (micros - fromMicros) * columns / (toMicros - fromMicros);
  if (column < 0) column = 0;
  if (column >= columns) column = columns - 1;
  return static_cast<int>(column);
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
