// The old-ABI test program: freestanding and static, since no old-ABI C library exists
// here. It links the library's own objects, stands in for the C library calls they make,
// talks to the system through old-ABI calls (swi 0x900000 + number) and runs the shared
// cases, all of them: no JVM exists for this ABI. Run it on an ARMv4T CPU: qemu-arm -cpu ti925t.
#include <sys/vfs.h>

#include "fake_system.h"
#include "jsupport_cases.h"
#include "report.h"

// The library, linked in.
extern "C" {
jlong Java_qor_jsupport_JSupport_native_1getDiskKBTotal(JNIEnv*, jclass, jstring);
jlong Java_qor_jsupport_JSupport_native_1getDiskKBAvailable(JNIEnv*, jclass, jstring);
jboolean Java_qor_jsupport_JSupport_native_1isQORHardware(JNIEnv*, jclass);
jboolean Java_qor_jsupport_JSupport_native_1ioperm(JNIEnv*, jclass, jint, jint, jboolean);
jint Java_qor_jsupport_JSupport_native_1inb(JNIEnv*, jclass, jint);
void Java_qor_jsupport_JSupport_native_1outb(JNIEnv*, jclass, jint, jint);
}
unsigned long getDiskKBTotal(const char*);
unsigned long getDiskKBAvailable(const char*);
void setOSTime(int, int, int, int, int, int, int, int);

namespace {
const unsigned kSysExit = 0x900001;   // old-ABI numbers: 0x900000 + the Linux call number
const unsigned kSysWrite = 0x900004;

long sysWrite(int fd, const char* text, unsigned length) {
  register long r0 __asm__("r0") = fd;
  register const char* r1 __asm__("r1") = text;
  register unsigned r2 __asm__("r2") = length;
  __asm__ volatile("swi %1" : "+r"(r0) : "i"(kSysWrite), "r"(r1), "r"(r2) : "memory");
  return r0;
}

[[noreturn]] void sysExit(int status) {
  register long r0 __asm__("r0") = status;
  __asm__ volatile("swi %0" : : "i"(kSysExit), "r"(r0));
  for (;;) {}
}
}  // namespace

void writeOut(const char* text, unsigned length) { sysWrite(1, text, length); }

// The C library calls the library makes; no path but a marked one exists here.
extern "C" {
int statfs(const char* path, struct statfs* out) noexcept {
  int result;
  return fakeStatfs(path, out, &result) ? result : -1;
}
int ioperm(unsigned long from, unsigned long num, int turnOn) { return fakeIoperm(from, num, turnOn); }
unsigned char inb(unsigned long port) { return fakeInb(port); }
void outb(unsigned char value, unsigned long port) { fakeOutb(value, port); }

// What the compiler may emit for aggregate copies and clears.
void* memset(void* p, int c, unsigned n) {
  volatile unsigned char* b = static_cast<volatile unsigned char*>(p);
  for (unsigned i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(c);
  return p;
}
void* memcpy(void* to, const void* from, unsigned n) {
  volatile unsigned char* d = static_cast<volatile unsigned char*>(to);
  const unsigned char* s = static_cast<const unsigned char*>(from);
  for (unsigned i = 0; i < n; ++i) d[i] = s[i];
  return to;
}

// Entered by the kernel with a valid stack; never returns.
[[noreturn]] void _start() {
  JSupportApi api = {
      Java_qor_jsupport_JSupport_native_1getDiskKBTotal,
      Java_qor_jsupport_JSupport_native_1getDiskKBAvailable,
      Java_qor_jsupport_JSupport_native_1isQORHardware,
      Java_qor_jsupport_JSupport_native_1ioperm,
      Java_qor_jsupport_JSupport_native_1inb,
      Java_qor_jsupport_JSupport_native_1outb,
      getDiskKBTotal,
      getDiskKBAvailable,
      setOSTime,
  };
  runNativeResultCases(api, qorFakeSystem());
  runHarnessOnlyCases(api, qorFakeSystem());
  sysExit(reportSummary());
}
}
