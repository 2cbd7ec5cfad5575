/*
 * Keeps one process-wide record shared by the fakes and the test cases: a case presets the
 * results, and the fakes count each call they handle and store its arguments for checking
 * afterwards.
 */
#include "fake_system.h"

#include <sys/vfs.h>

namespace {
FakeSystem state;

bool hasPrefix(const char* s, const char* prefix) {
  for (; *prefix != '\0'; ++s, ++prefix)
    if (*s != *prefix) return false;
  return true;
}

// Byte by byte: the old-ABI program has no C library to clear or copy with.
void clear(void* p, unsigned n) {
  // The volatile writes keep the compiler from turning this loop into a memset call.
  volatile unsigned char* b = static_cast<volatile unsigned char*>(p);
  for (unsigned i = 0; i < n; ++i) b[i] = 0;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) FakeSystem* qorFakeSystem() { return &state; }

bool fakeStatfs(const char* path, struct statfs* out, int* result) {
  if (path == nullptr || !hasPrefix(path, kFakeRoot)) return false;
  ++state.statfsCalls;
  unsigned i = 0;
  for (; path[i] != '\0' && i < sizeof state.lastPath - 1; ++i) state.lastPath[i] = path[i];
  state.lastPath[i] = '\0';
  *result = state.statfsResult;
  // A preset failure is still a handled call: it returns true with the outcome in *result and
  // leaves *out unwritten.
  if (state.statfsResult != 0) return true;
  clear(out, sizeof *out);
  out->f_bsize = state.blockSize;
  out->f_blocks = state.blocks;
  out->f_bavail = state.available;
  out->f_bfree = state.freeBlocks;
  return true;
}

int fakeIoperm(unsigned long from, unsigned long num, int turnOn) {
  ++state.iopermCalls;
  state.iopermFrom = from;
  state.iopermNum = num;
  state.iopermTurnOn = turnOn;
  return state.iopermResult;
}

unsigned char fakeInb(unsigned long port) {
  ++state.inbCalls;
  state.inbPort = port;
  return state.inbValue;
}

void fakeOutb(unsigned char value, unsigned long port) {
  ++state.outbCalls;
  state.outbValue = value;
  state.outbPort = port;
}
