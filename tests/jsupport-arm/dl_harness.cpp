// EABI and EABIHF harness, run under qemu-arm with the ARM C library and the fake system
// shim preloaded: loads the shipped library as the JVM would and runs what the real JVM runs
// (tests/jsupport-jvm) cannot: the C-level exports and the string calls of other VMs.
//   jsupport_arm_harness <library.so>
#include <dlfcn.h>
#include <stdio.h>
#include <unistd.h>

#include "jsupport_cases.h"
#include "report.h"

void writeOut(const char* text, unsigned length) {
  if (write(1, text, length) < 0) _exit(3);
}

namespace {
// The hard-float build exports its C-level functions under plain names.
#if defined(__ARM_PCS_VFP)
const char* const kTotal = "getDiskKBTotal";
const char* const kAvailable = "getDiskKBAvailable";
const char* const kSetOSTime = "setOSTime";
#else
const char* const kTotal = "_Z14getDiskKBTotalPKc";
const char* const kAvailable = "_Z18getDiskKBAvailablePKc";
const char* const kSetOSTime = "_Z9setOSTimeiiiiiiii";
#endif

bool missing = false;

template <typename F>
void bind(void* library, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(library, name));
  if (!checkTrue(name, out != nullptr)) missing = true;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <library.so>\n", argv[0]);
    return 2;
  }
  using FakeAccess = FakeSystem* (*)();
  FakeAccess fakes = reinterpret_cast<FakeAccess>(dlsym(RTLD_DEFAULT, "qorFakeSystem"));
  if (fakes == nullptr) {
    fprintf(stderr, "the fake system shim is not preloaded\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    fprintf(stderr, "%s\n", dlerror());
    return 2;
  }

  JSupportApi api = {};
  bind(library, "Java_qor_jsupport_JSupport_native_1getDiskKBTotal", api.getDiskKBTotal);
  bind(library, "Java_qor_jsupport_JSupport_native_1getDiskKBAvailable", api.getDiskKBAvailable);
  bind(library, kTotal, api.cGetDiskKBTotal);
  bind(library, kAvailable, api.cGetDiskKBAvailable);
  bind(library, kSetOSTime, api.cSetOSTime);
  checkTrue("no JNI_OnLoad", dlsym(library, "JNI_OnLoad") == nullptr);
  if (!missing) runHarnessOnlyCases(api, fakes());
  return reportSummary();
}
