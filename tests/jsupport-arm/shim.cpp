// Preloaded into the EABI and EABIHF harness (guest LD_PRELOAD): the library's statfs,
// ioperm, inb and outb resolve here. statfs of unmarked paths goes on to the C library.
#include <dlfcn.h>
#include <sys/vfs.h>

#include "fake_system.h"

#define SHIM_EXPORT extern "C" __attribute__((visibility("default")))

SHIM_EXPORT int statfs(const char* path, struct statfs* out) noexcept {
  int result;
  if (fakeStatfs(path, out, &result)) return result;
  using Statfs = int (*)(const char*, struct statfs*);
  static Statfs real = reinterpret_cast<Statfs>(dlsym(RTLD_NEXT, "statfs"));
  return real != nullptr ? real(path, out) : -1;
}

SHIM_EXPORT int ioperm(unsigned long from, unsigned long num, int turnOn) {
  return fakeIoperm(from, num, turnOn);
}
SHIM_EXPORT unsigned char inb(unsigned long port) { return fakeInb(port); }
SHIM_EXPORT void outb(unsigned char value, unsigned long port) { fakeOutb(value, port); }
