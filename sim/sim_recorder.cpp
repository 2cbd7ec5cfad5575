// Recording of every value written to the simulated board: counters always, and one CSV
// line per value (time_s,channel,value) when QOR_SIM_CSV names a file. The file is opened
// at the first driver open of the process and kept for the process's life, so successive
// runs land in one file on one time axis; fully buffered, flushed when the interrupt is
// removed and when the driver is closed.
#include "sim_state.h"

#include "recording_csv.h"

namespace {
constexpr size_t CsvBufferBytes = 1 << 20;
}

// Caller's thread (PIODA_DriverInit).
void simRecorderOpen() {
  if (sim.csvTried) return;
  sim.csvTried = true;
  char path[SimPathMax];
  if (!simEnvText("QOR_SIM_CSV", path, sizeof path)) return;
  FILE* file = fopen(path, "w");
  if (file == nullptr) {
    fprintf(stderr, "PIODA (simulated): cannot write %s\n", path);
    return;
  }
  setvbuf(file, nullptr, _IOFBF, CsvBufferBytes);
  fputs(RecordingCsvHeader, file);
  simLock(&sim.csvLock);
  sim.csv = file;
  simUnlock(&sim.csvLock);
}

// Output thread (pioWriteChannel).
void simRecordWrite(uint16_t channel, float value) {
  const double seconds = simSecondsAt(simNowTicks());
  if (channel < SimChannels) sim.writes[channel].fetch_add(1);
  simLock(&sim.csvLock);
  if (sim.csv != nullptr) {
    fprintf(sim.csv, RecordingCsvLine, seconds, static_cast<unsigned>(channel),
            static_cast<double>(value));
  }
  simUnlock(&sim.csvLock);
}

void simRecorderFlush() {
  simLock(&sim.csvLock);
  if (sim.csv != nullptr) fflush(sim.csv);
  simUnlock(&sim.csvLock);
}

// Unload of the simulator. At process exit a thread may have been ended while writing, its lock never
// to be released: the file is then left to the runtime's own flush at exit.
void simRecorderClose() {
  if (!simTryLock(&sim.csvLock)) return;
  if (sim.csv != nullptr) fclose(sim.csv);
  sim.csv = nullptr;
  simUnlock(&sim.csvLock);
}
