#include "picture.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "append_text.h"
#include "column.h"
#include "panel.h"

namespace {

constexpr int TitlePx = 40, ChannelPx = 120, RatePx = 160, AxisPx = 40, GapPx = 8;
constexpr int LeftPx = 90;
// The marks of inf, -inf and nan, as the viewer page draws them (plot-recording/page/viewer.js).
const char* const NotFiniteNames[] = {"inf", "-inf", "nan"};
constexpr int NotFiniteColours[] = {0xd00000, 0xe08000, 0x8a2be2};

// A gnuplot string in single quotes, where a quote is written twice.
std::string gnuplotQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

double seconds(int64_t micros) { return static_cast<double>(micros) / MicrosPerSecond; }

// Rows for gnuplot's "steps": per column, a vertical stroke over everything the column
// holds, ending at its last value, which then holds to the next column.
void appendColumns(std::string* out, const std::vector<Column>& columns, double x0, double width,
                   Range range) {
  for (size_t i = 0; i < columns.size(); ++i) {
    const Column& col = columns[i];
    if (col.count == 0) continue;
    const double x = x0 + width * static_cast<double>(i);
    const Stroke stroke = strokeOf(col, range);
    appendf(out, "%.6f %.9g\n%.6f %.9g\n%.6f %.9g\n", x, stroke.lo, x, stroke.hi, x, stroke.last);
  }
}

void appendChannelData(std::string* out, const Scan& scan, int c, Range range) {
  const ChannelScan& ch = scan.channel[c];
  const double x0 = seconds(scan.axisFromMicros), x1 = seconds(scan.axisToMicros);
  const double width = (x1 - x0) / scan.columns;
  appendf(out, "$ch%d << EOD\n", c);
  if (ch.heldBefore) appendf(out, "%.6f %.9g\n", x0, onPanel(ch.before, range));
  appendColumns(out, ch.columns, x0, width, range);
  // The board holds the last value.
  for (auto it = ch.columns.rbegin(); it != ch.columns.rend(); ++it) {
    if (it->count != 0) {
      appendf(out, "%.6f %.9g\n", x1, onPanel(it->last, range));
      break;
    }
  }
  out->append("EOD\n");
  if (ch.posInf + ch.negInf + ch.nan == 0) return;
  // x, row, colour of the kind: a mark for each kind that fell in a column.
  appendf(out, "$notfinite%d << EOD\n", c);
  for (size_t i = 0; i < ch.columns.size(); ++i) {
    const Column& col = ch.columns[i];
    const double x = x0 + width * static_cast<double>(i);
    if (col.posInf) appendf(out, "%.6f %.9g %d\n", x, range.hi, NotFiniteColours[0]);
    if (col.negInf) appendf(out, "%.6f %.9g %d\n", x, range.negInf, NotFiniteColours[1]);
    if (col.nan) appendf(out, "%.6f %.9g %d\n", x, range.lo, NotFiniteColours[2]);
  }
  out->append("EOD\n");
}

// Spans of marked pixel columns as data block `name`, one row (from, to) per run of columns.
bool appendSpans(std::string* out, const Scan& scan, const char* name,
                 const std::vector<uint8_t>& marked) {
  const double x0 = seconds(scan.axisFromMicros), x1 = seconds(scan.axisToMicros);
  const double width = (x1 - x0) / scan.columns;
  bool any = false;
  appendf(out, "$%s << EOD\n", name);
  for (int i = 0; i < static_cast<int>(marked.size()); ++i) {
    if (!marked[i]) continue;
    int j = i;
    while (j + 1 < static_cast<int>(marked.size()) && marked[j + 1]) ++j;
    appendf(out, "%.6f %.6f\n", x0 + width * i, x0 + width * (j + 1));
    any = true;
    i = j;
  }
  out->append("EOD\n");
  return any;
}

bool appendHolds(std::string* out, const Scan& scan) {
  return appendSpans(out, scan, "holds", scan.heldColumns);
}

// Plot clause shading the spans of data block `name` over a panel's whole height, in `colour`
// at `density`; `title` is the key's entry ("notitle" for none).
void appendShading(std::string* out, const char* name, Range range, double density,
                   const char* colour, const char* title) {
  appendf(out, "$%s using (($1+$2)/2):(0):1:2:(%.9g):(%.9g) with boxxyerror fs solid %.2f "
               "noborder lc rgb '%s' %s, ",
          name, range.lo, range.hi, density, colour, title);
}

// The interrupts merged per pixel column, at its middle.
bool appendMerged(std::string* out, const Scan& scan) {
  const std::vector<uint32_t>& merged = scan.events.mergedColumns;
  const double x0 = seconds(scan.axisFromMicros);
  const double width = (seconds(scan.axisToMicros) - x0) / scan.columns;
  out->append("$merged << EOD\n");
  for (size_t i = 0; i < merged.size(); ++i) {
    if (merged[i] != 0) appendf(out, "%.6f %u\n", x0 + width * (i + 0.5), merged[i]);
  }
  out->append("EOD\n");
  return !merged.empty();
}

// Steps per second in whole 1 s windows of the step channel, at most one row triple per column.
Range appendRate(std::string* out, const Scan& scan, const Summary& summary) {
  const ChannelScan& ch = scan.channel[summary.stepChannel];
  const double x0 = seconds(scan.axisFromMicros);
  out->append("$rate << EOD\n");
  if (ch.window > 0) {
    appendColumns(out, ch.perSecondColumns, x0, (seconds(scan.axisToMicros) - x0) / scan.columns,
                  Range{0, 0, 0});
    // The last whole window holds to its end.
    appendf(out, "%.6f %u\n", seconds(ch.firstMicros + ch.window * MicrosPerSecond),
            ch.lastPerSecond);
  }
  out->append("EOD\n");
  return rateRange(summary);
}

std::string script(const Scan& scan, const Summary& summary, const std::string& title,
                   const std::string& outPath) {
  std::vector<int> drawn;
  for (int c = 0; c < RecordingChannels; ++c) {
    if (scan.channel[c].values != 0) drawn.push_back(c);
  }
  const int height = pictureHeight(static_cast<int>(drawn.size()));
  std::string s;
  appendf(&s, "set terminal pngcairo noenhanced size %d,%d font ',9'\n", PictureWidth, height);
  s += "set output " + gnuplotQuoted(outPath) + "\n";
  const bool holds = appendHolds(&s, scan);
  // What the library recorded itself, in a recording of its own.
  const RecordedEvents& events = scan.events;
  const bool recordedHolds = appendSpans(&s, scan, "rholds", events.holdColumns);
  const bool catchUp = appendSpans(&s, scan, "catchup", events.catchUpColumns);
  const bool checks = appendSpans(&s, scan, "checks", events.clockCheckColumns);
  const bool merged = appendMerged(&s, scan);
  std::vector<Range> ranges;
  for (int c : drawn) {
    ranges.push_back(panelRange(scan.channel[c]));
    appendChannelData(&s, scan, c, ranges.back());
  }
  const Range rate = appendRate(&s, scan, summary);

  s += "set multiplot title " +
       gnuplotQuoted(title + (events.any ? "    (shaded: no value for over 7.5 ms; dark: held, as the "
                                           "library recorded)"
                                         : "    (shaded: output held, no value for over 7.5 ms)")) +
       "\n";
  appendf(&s, "set lmargin at screen %.5f\nset rmargin at screen %.5f\n",
          static_cast<double>(LeftPx) / PictureWidth,
          static_cast<double>(LeftPx + PictureColumns) / PictureWidth);
  appendf(&s, "set xrange [%.6f:%.6f]\n", seconds(scan.axisFromMicros), seconds(scan.axisToMicros));
  s += "set grid xtics ytics\nunset key\nset format x ''\nset ytics out nomirror\n";
  auto screenY = [&](int px) { return 1.0 - static_cast<double>(px) / height; };
  for (size_t i = 0; i < drawn.size(); ++i) {
    const int c = drawn[i];
    const Range r = ranges[i];
    const int top = TitlePx + ChannelPx * static_cast<int>(i);
    appendf(&s, "set tmargin at screen %.5f\nset bmargin at screen %.5f\n", screenY(top),
            screenY(top + ChannelPx - GapPx));
    appendf(&s, "set yrange [%.9g:%.9g]\nset ylabel 'channel %d'\nplot ", r.lo, r.hi, c);
    if (holds) appendShading(&s, "holds", r, 0.35, "#f4a582", "");
    if (recordedHolds) appendShading(&s, "rholds", r, 0.45, "#b2182b", "");
    s += "$ch" + std::to_string(c) + " using 1:2 with steps lw 1.2 lc rgb '#1f4e9c'";
    const ChannelScan& ch = scan.channel[c];
    if (ch.posInf + ch.negInf + ch.nan != 0) {
      s += ", $notfinite" + std::to_string(c) + " using 1:2:3 with points pt 2 ps 0.8 lc rgb variable";
    }
    s += "\n";
  }
  const int top = TitlePx + ChannelPx * static_cast<int>(drawn.size()) + GapPx;
  appendf(&s, "set tmargin at screen %.5f\nset bmargin at screen %.5f\n", screenY(top),
          screenY(height - AxisPx));
  appendf(&s, "set yrange [%.9g:%.9g]\nset ylabel 'steps/s (1 s, ch %d)'\n", rate.lo, rate.hi,
          summary.stepChannel);
  // A key entry for each kind of value that is not finite, where a panel draws one.
  bool notFinite[3] = {false, false, false};
  for (int c : drawn) {
    notFinite[0] |= scan.channel[c].posInf != 0;
    notFinite[1] |= scan.channel[c].negInf != 0;
    notFinite[2] |= scan.channel[c].nan != 0;
  }
  // The key sits in the axis' row below the panel, where it cannot cover the trace; the
  // reference lines go first, under the trace.
  // With the library's own marks, or those of values not finite, the key is long: the unit
  // goes with the tick labels.
  const bool longKey = events.any || notFinite[0] || notFinite[1] || notFinite[2];
  s += longKey ? "set format x '%g s'\nunset xlabel\n" : "set format x '%g'\nset xlabel 'time (s)'\n";
  appendf(&s, "set key at screen %.5f,%.5f right bottom horizontal noopaque samplen 3\nplot ",
          static_cast<double>(LeftPx + PictureColumns) / PictureWidth, 2.0 / height);
  // A density is a blend with the background, not transparency: the holds go over catch-up,
  // which runs on through an underrun while nothing is queued.
  if (catchUp) appendShading(&s, "catchup", rate, 0.3, "#4393c3", "title 'catch-up'");
  if (holds) appendShading(&s, "holds", rate, 0.35, "#f4a582", "notitle");
  if (recordedHolds) appendShading(&s, "rholds", rate, 0.45, "#b2182b", "notitle");
  if (checks) {
    appendf(&s, "$checks using 1:(%.9g):(0):(%.9g) with vectors nohead dt 3 lw 1.5 "
                "lc rgb '#762a83' title 'clock check', ", rate.lo, rate.hi - rate.lo);
  }
  if (merged) {
    appendf(&s, "$merged using 1:(%.9g) with points pt 9 ps 0.6 lc rgb '#d6604d' "
                "title 'merged waits', ", rate.lo + (rate.hi - rate.lo) * 0.04);
  }
  for (int k = 0; k < 3; ++k) {
    if (notFinite[k]) {
      appendf(&s, "NaN with points pt 2 ps 0.8 lc rgb '#%06x' title '%s', ", NotFiniteColours[k],
              NotFiniteNames[k]);
    }
  }
  s += "200 with lines dt 2 lc rgb 'gray30' title 'nominal 200', "
       "222 with lines dt 3 lc rgb 'gray50' title 'catch-up up to 222'";
  if (summary.hasWindows) s += ", $rate using 1:2 with steps lw 1.2 lc rgb '#1a7f37' notitle";
  s += "\n";
  s += "unset multiplot\nset output\n";
  return s;
}

}  // namespace

int pictureHeight(int channelsDrawn) { return TitlePx + RatePx + AxisPx + ChannelPx * channelsDrawn; }

bool drawPicture(const Scan& scan, const Summary& summary, const std::string& title,
                 const std::string& outPath, const std::string& scriptPath, std::string* error) {
  // The whole script is built in memory before a file is opened.
  const std::string text = script(scan, summary, title, outPath);
  // A file, not a pipe: gnuplot reads its standard input several times slower.
  const bool keep = !scriptPath.empty();
  const char* tmp = getenv("TMPDIR");
  std::string path = keep ? scriptPath
                          : std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                                "/plot-recording-XXXXXX.gp";
  // mkstemps replaces the six X in path itself, and its 3 is the length of ".gp". A script the
  // caller named is overwritten if it exists.
  const int fd = keep ? open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                      : mkstemps(&path[0], 3);
  if (fd < 0) {
    *error = keep ? "cannot write " + path + ": " + strerror(errno)
                  : "cannot write gnuplot's script in " + path.substr(0, path.rfind('/'));
    return false;
  }
  // A short write counts as a failure, so gnuplot is not started on half a script.
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  // Reads as "did not exit normally", so a waitpid that fails is reported as a failed drawing.
  int status = -1;
  // Stands for the failed write: if gnuplot is not started, this is the error reported below.
  int spawned = ENOSPC;
  if (written) {
    char* argv[] = {const_cast<char*>("gnuplot"), &path[0], nullptr};
    pid_t pid;
    // No shell is involved, so spaces in the path need no quoting. gnuplot is looked up in PATH
    // and inherits our standard error, where its messages appear.
    spawned = posix_spawnp(&pid, "gnuplot", nullptr, nullptr, argv, environ);
    if (spawned == 0) waitpid(pid, &status, 0);
  }
  // Only after the wait, since gnuplot reads the file while it runs. A script the caller named
  // stays, also when drawing fails.
  if (!keep) unlink(path.c_str());
  if (spawned != 0) {
    *error = spawned == ENOENT ? "gnuplot is not installed (Debian package gnuplot-nox)"
                               : std::string("cannot run gnuplot: ") + strerror(spawned);
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = "gnuplot failed to draw " + outPath + " (its message is above)";
    return false;
  }
  return true;
}
