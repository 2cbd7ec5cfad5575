// The simulated board's recording format (QOR_SIM_CSV), which plot-recording reads: one
// header line, then one line a written value, the value as the float written (%.9g gives
// the exact float back, and inf or -inf beyond its range). Shared by every writer of it.
#pragma once

constexpr const char* RecordingCsvHeader = "time_s,channel,value\n";
// seconds (double), channel (unsigned), value (a float, passed as double)
constexpr const char* RecordingCsvLine = "%.6f,%u,%.9g\n";
