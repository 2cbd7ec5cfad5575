// The value range of each panel, as the picture and the viewer page draw it.
#pragma once
#include <algorithm>
#include <cmath>

#include "recording.h"
#include "summary.h"

// A panel's value range, its bottom and top edge. Values that are not finite are drawn apart
// from the values and from each other: inf on the top edge, -inf below the lowest value (the
// room around the values away), nan on the bottom edge, the same room lower still.
struct Range {
  double lo, hi;
  double negInf;  // where -inf is drawn: lo, or above it when nan has the bottom edge
};

inline Range panelRange(const ChannelScan& ch) {
  const double lowest = ch.anyFinite ? ch.minFinite : 0.0;
  const double highest = ch.anyFinite ? ch.maxFinite : 0.0;
  double pad = (highest - lowest) * 0.08;
  if (pad == 0.0) pad = std::max(1.0, std::fabs(highest) * 0.1);
  Range range{lowest - pad, highest + pad, lowest - pad};
  if (ch.nan != 0) range.lo -= pad;
  return range;
}

// Where `value` is drawn.
inline double onPanel(double value, Range range) {
  if (std::isnan(value)) return range.lo;
  if (std::isinf(value)) return value > 0 ? range.hi : range.negInf;
  return value;
}

// What one pixel column of a trace draws, as a scope does: a stroke from the lowest to the
// highest place of what fell there, ending at the last value's.
struct Stroke {
  double lo, hi, last;
};
inline Stroke strokeOf(const Column& col, Range range) {
  const double lo = col.nan         ? range.lo
                    : col.negInf    ? range.negInf
                    : col.anyFinite ? col.minFinite
                                    : range.hi;
  const double hi = col.posInf      ? range.hi
                    : col.anyFinite ? col.maxFinite
                    : col.negInf    ? range.negInf
                                    : range.lo;
  return Stroke{lo, hi, onPanel(col.last, range)};
}

// Steps per second: the nominal 200 and the catch-up's 222 always in view, and the 1 s windows'
// counts or, with none, the mean rate; a window of no steps stays clear of the panel's frame.
inline Range rateRange(const Summary& summary) {
  const double shown = summary.meanStepsPerSecond;
  const double lowest = summary.hasWindows ? std::min<double>(summary.lowestPerSecond, 200)
                                           : std::min(shown > 0 ? shown : 200, 200.0);
  const double highest = summary.hasWindows ? std::max<double>(summary.highestPerSecond, 222)
                                            : std::max(shown, 222.0);
  const double lo = lowest >= 15 ? lowest - 15 : -0.05 * (highest + 12);
  return Range{lo, highest + 12, lo};
}
