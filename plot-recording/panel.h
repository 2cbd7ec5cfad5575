// The value range of each panel, as the picture and the viewer page draw it.
#pragma once
#include <algorithm>
#include <cmath>

#include "recording.h"
#include "summary.h"

struct Range {
  double lo, hi;
};

// Room around the finite values; values beyond the float range sit on the edges.
inline Range panelRange(const ChannelScan& ch) {
  if (!ch.anyFinite) return Range{-1.0, 1.0};
  double pad = (ch.maxFinite - ch.minFinite) * 0.08;
  if (pad == 0.0) pad = std::max(1.0, std::fabs(ch.maxFinite) * 0.1);
  return Range{ch.minFinite - pad, ch.maxFinite + pad};
}

inline double onPanel(double value, Range range) {
  if (std::isnan(value)) return range.lo;
  if (std::isinf(value)) return value > 0 ? range.hi : range.lo;
  return value;
}

// Steps per second: the nominal 200 and the catch-up's 222 always in view, and the 1 s windows'
// counts or, with none, the mean rate; a window of no steps stays clear of the panel's frame.
inline Range rateRange(const Summary& summary) {
  const double shown = summary.meanStepsPerSecond;
  const double lowest = summary.hasWindows ? std::min<double>(summary.lowestPerSecond, 200)
                                           : std::min(shown > 0 ? shown : 200, 200.0);
  const double highest = summary.hasWindows ? std::max<double>(summary.highestPerSecond, 222)
                                            : std::max(shown, 222.0);
  return Range{lowest >= 15 ? lowest - 15 : -0.05 * (highest + 12), highest + 12};
}
