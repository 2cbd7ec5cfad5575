// A library's standard output, captured in a file that a Windows test harness reads back.
// The library prints through the same C runtime stream as the harness, so redirecting the
// harness's stdout captures both; the harness reports on stderr meanwhile.
#pragma once

#include <string>

// Redirects stdout to `file` (emptied); false when it cannot be opened.
bool captureOutput(const char* file);
// What has been printed since the last call (or since captureOutput).
std::string capturedOutput();
