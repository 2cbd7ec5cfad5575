// The picture of a scanned recording, drawn by gnuplot: one panel per channel that wrote
// anything (steps, holds shaded) and a panel of steps per second.
#pragma once
#include <string>

#include "recording.h"
#include "summary.h"

constexpr int PictureWidth = 1200;
// Pixel columns of the time axis: the panels' width inside the side margins.
constexpr int PictureColumns = PictureWidth - 90 - 30;

// 240 pixels for the title, the step rate panel and the time axis, 120 per channel.
int pictureHeight(int channelsDrawn);

// False with `error` set when gnuplot cannot be run or fails. The script is kept in
// `scriptPath` when one is given, else written to a temporary file and removed.
bool drawPicture(const Scan& scan, const Summary& summary, const std::string& title,
                 const std::string& outPath, const std::string& scriptPath, std::string* error);
