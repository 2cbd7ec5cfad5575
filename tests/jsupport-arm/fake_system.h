// Fakes of the C library calls the ARM host support library makes, shared by the preloaded
// shim (EABI, EABIHF) and the freestanding old-ABI program. statfs is faked only for paths
// under kFakeRoot; ioperm, inb and outb are always faked, since no hardware ports exist here.
#pragma once

struct statfs;

const char kFakeRoot[] = "/qor-fake/";

struct FakeSystem {
  // statfs of a marked path
  int statfsResult;         // 0, or -1 for a failure
  long blockSize;           // f_bsize
  unsigned long blocks;     // f_blocks
  unsigned long available;  // f_bavail
  unsigned long freeBlocks; // f_bfree, never an answer
  int statfsCalls;
  char lastPath[64];

  int iopermResult;
  int iopermCalls;
  unsigned long iopermFrom, iopermNum;
  int iopermTurnOn;

  unsigned char inbValue;
  int inbCalls;
  unsigned long inbPort;

  int outbCalls;
  unsigned char outbValue;
  unsigned long outbPort;
};

// The one fake state of the process; exported by the shim as "qorFakeSystem".
extern "C" FakeSystem* qorFakeSystem();

// True when `path` is marked; then *result is what statfs returns and *out is filled.
bool fakeStatfs(const char* path, struct statfs* out, int* result);
int fakeIoperm(unsigned long from, unsigned long num, int turnOn);
unsigned char fakeInb(unsigned long port);
void fakeOutb(unsigned char value, unsigned long port);
