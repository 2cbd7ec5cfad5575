// Host support library for qor.jsupport.JSupport: disk capacity, network adapter address,
// system clock, raw port I/O and the hardware flag. One source for eight targets; the
// build defines exactly one QOR_BUILD_* macro, and the per-target sections below are the
// only places where the targets differ.
//
// Threads: every native runs on whichever Java thread calls it; nothing here keeps state
// or takes a lock.

#include <jni.h>

// ---- Target selection -------------------------------------------------------------------
#if defined(QOR_BUILD_WIN32) || defined(QOR_BUILD_WIN64)
#define QOR_WINDOWS 1
#elif defined(QOR_BUILD_OABI) || defined(QOR_BUILD_EABI) || defined(QOR_BUILD_EABIHF)
#define QOR_LINUX 1
#define QOR_ARM 1
#elif defined(QOR_BUILD_LINUX_I386) || defined(QOR_BUILD_LINUX_AMD64)
#define QOR_LINUX 1
#define QOR_X86_LINUX 1
#elif defined(QOR_BUILD_LINUX_ARM64)
#define QOR_LINUX 1
#define QOR_ARM 1
#define QOR_NO_PORT_IO 1  // the AArch64 C library has no ioperm, inb or outb
#else
#error "define one QOR_BUILD_* target macro"
#endif

#if defined(QOR_WINDOWS)
#include <windows.h>
#include <nb30.h>
// Each DLL's .def file is its whole export list: dllexport would add MinGW's own spelling of
// every 32-bit name beside the decorated one the JVM looks up.
#undef JNIEXPORT
#define JNIEXPORT
#else
#include <sys/vfs.h>
#endif

// Linux exports the C-level functions: C++-mangled everywhere except on EABIHF, whose
// callers bind the plain names. Windows keeps them internal.
#if defined(QOR_BUILD_EABIHF)
#define QOR_CLEVEL extern "C" __attribute__((visibility("default")))
#elif defined(QOR_LINUX)
#define QOR_CLEVEL __attribute__((visibility("default")))
#else
#define QOR_CLEVEL static
#endif

#define QOR_NATIVE(ret, name) extern "C" JNIEXPORT ret JNICALL Java_qor_jsupport_JSupport_native_1##name

// ---- Disk capacity ----------------------------------------------------------------------
QOR_CLEVEL unsigned long getDiskKBTotal(const char* path);
QOR_CLEVEL unsigned long getDiskKBAvailable(const char* path);

namespace {

enum DiskCount { DiskTotal, DiskAvailable };

#if defined(QOR_WINDOWS)

unsigned long diskKB(const char* path, DiskCount which) {
  ULARGE_INTEGER availableToCaller, totalBytes, totalFree;
  if (!GetDiskFreeSpaceExA(path, &availableToCaller, &totalBytes, &totalFree)) return 0;
  unsigned long long kb = (which == DiskTotal ? totalBytes.QuadPart : availableToCaller.QuadPart) >> 10;
  return (kb >> 32) != 0 ? 0xFFFFFFFFul : static_cast<unsigned long>(kb);
}

#else

// Kilobytes from a block count: the count is divided by 1024 first (dropping up to 1023
// blocks), then scaled by the block size in floating point. Callers rely on each build's
// exact rounding, so the precision below is part of the contract.
unsigned long blocksToKB(unsigned long blocks, long blockSize) {
  unsigned long quotient = blocks >> 10;
#if defined(QOR_BUILD_LINUX_I386)
  // Wide enough that the product is exact.
  double product = static_cast<double>(quotient) * static_cast<double>(blockSize);
  if (product <= 0.0) return 0;
  if (product >= 4294967296.0) return 0xFFFFFFFFul;
  return static_cast<unsigned long>(product);
#else
  // IEEE single precision, round to nearest even, for the conversions and the product.
  float product = static_cast<float>(quotient) * static_cast<float>(blockSize);
  if (!(product > 0.0f)) return 0;  // a negative block size is no capacity
  // At or past 2^32 or 2^64, as long is wide (the largest count rounds up to it).
  if (product >= static_cast<float>(~0ul)) return ~0ul;
  return static_cast<unsigned long>(product);
#endif
}

unsigned long diskKB(const char* path, DiskCount which) {
  struct statfs fs;
  if (statfs(path, &fs) != 0) return 0;
  return blocksToKB(which == DiskTotal ? fs.f_blocks : fs.f_bavail, fs.f_bsize);
}

#endif

// The characters are given back on every way out; a null string asks nothing of the VM.
jlong diskNative(JNIEnv* env, jstring path, DiskCount which) {
  if (path == nullptr) return 0;
  const char* chars = env->GetStringUTFChars(path, nullptr);
  if (chars == nullptr) return 0;
  unsigned long kb = which == DiskTotal ? getDiskKBTotal(chars) : getDiskKBAvailable(chars);
  env->ReleaseStringUTFChars(path, chars);
  return static_cast<jlong>(kb);  // unsigned long: zero-extends where it is 32 bits
}

}  // namespace

QOR_CLEVEL unsigned long getDiskKBTotal(const char* path) { return diskKB(path, DiskTotal); }
QOR_CLEVEL unsigned long getDiskKBAvailable(const char* path) { return diskKB(path, DiskAvailable); }

QOR_NATIVE(jlong, getDiskKBTotal)(JNIEnv* env, jclass, jstring path) {
  return diskNative(env, path, DiskTotal);
}
QOR_NATIVE(jlong, getDiskKBAvailable)(JNIEnv* env, jclass, jstring path) {
  return diskNative(env, path, DiskAvailable);
}

// ---- System clock -----------------------------------------------------------------------
#if defined(QOR_WINDOWS)

// Each value is narrowed to its low 16 bits; validity is the system's call. UTC.
static int setOSTime(int year, int month, int dayOfWeek, int day, int hour, int minute,
                     int second, int milliseconds) {
  SYSTEMTIME t;
  t.wYear = static_cast<WORD>(year);
  t.wMonth = static_cast<WORD>(month);
  t.wDayOfWeek = static_cast<WORD>(dayOfWeek);
  t.wDay = static_cast<WORD>(day);
  t.wHour = static_cast<WORD>(hour);
  t.wMinute = static_cast<WORD>(minute);
  t.wSecond = static_cast<WORD>(second);
  t.wMilliseconds = static_cast<WORD>(milliseconds);
  return SetSystemTime(&t);
}

QOR_NATIVE(jint, setOSTime)(JNIEnv*, jclass, jint year, jint month, jint dayOfWeek, jint day,
                            jint hour, jint minute, jint second, jint milliseconds) {
  return setOSTime(year, month, dayOfWeek, day, hour, minute, second, milliseconds);
}

#else

// Linux callers link against it, but the clock is not ours to set there.
QOR_CLEVEL void setOSTime(int, int, int, int, int, int, int, int) {}

#endif

// ---- Network adapter address (Windows) -------------------------------------------------
#if defined(QOR_WINDOWS)

namespace {

// Adapter numbers tried for the reset: the 32-bit build has always tried only four.
#if defined(QOR_BUILD_WIN64)
const UCHAR kAdapterNumbersTried = 32;
#else
const UCHAR kAdapterNumbersTried = 4;
#endif

// Held by value so that each call has its own text and concurrent calls never share one.
struct MacText {
  char text[13];
};

// No C runtime in these DLLs: clear and copy by hand. volatile keeps the compiler from
// turning the loop back into a memset call.
void clearBytes(void* p, unsigned n) {
  volatile unsigned char* b = static_cast<volatile unsigned char*>(p);
  for (unsigned i = 0; i < n; ++i) b[i] = 0;
}

MacText macText(const char* s) {
  MacText m;
  unsigned i = 0;
  for (; s[i] != '\0' && i < sizeof m.text - 1; ++i) m.text[i] = s[i];
  m.text[i] = '\0';
  return m;
}

static_assert(sizeof(ADAPTER_STATUS) == 60, "status buffer is one ADAPTER_STATUS");

MacText getMACAddr() {
  NCB ncb;
  UCHAR lana = 0;
  bool reset = false;
  for (; lana < kAdapterNumbersTried; ++lana) {
    clearBytes(&ncb, sizeof ncb);
    ncb.ncb_command = NCBRESET;
    ncb.ncb_lana_num = lana;
    if (Netbios(&ncb) == 0) {
      reset = true;
      break;
    }
  }
  if (!reset) return macText("ERROR");

  ADAPTER_STATUS status;  // not cleared: only a successful status command is read
  clearBytes(&ncb, sizeof ncb);
  ncb.ncb_command = NCBASTAT;
  ncb.ncb_lana_num = lana;
  ncb.ncb_callname[0] = '*';
  for (unsigned i = 1; i < sizeof ncb.ncb_callname; ++i) ncb.ncb_callname[i] = ' ';
  ncb.ncb_buffer = reinterpret_cast<PUCHAR>(&status);
  ncb.ncb_length = sizeof status;
  if (Netbios(&ncb) != 0) return macText("ERROR");

  unsigned sum = 0;
  for (int i = 0; i < 6; ++i) sum += status.adapter_address[i];
  if (sum == 0) return macText("ERROR");

  static const char hex[] = "0123456789abcdef";
  MacText m;
  for (int i = 0; i < 6; ++i) {
    m.text[2 * i] = hex[status.adapter_address[i] >> 4];
    m.text[2 * i + 1] = hex[status.adapter_address[i] & 0xF];
  }
  m.text[12] = '\0';
  return m;
}

}  // namespace

QOR_NATIVE(jstring, getMACAddr)(JNIEnv* env, jclass) {
  MacText m = getMACAddr();
  return env->NewStringUTF(m.text);
}

#endif

// ---- Hardware flag ----------------------------------------------------------------------
#if !defined(QOR_BUILD_WIN32)
QOR_NATIVE(jboolean, isQORHardware)(JNIEnv*, jclass) {
#if defined(QOR_ARM)
  return JNI_TRUE;
#else
  return JNI_FALSE;
#endif
}
#endif

// ---- Port I/O (Linux) -------------------------------------------------------------------
#if defined(QOR_NO_PORT_IO)

// No I/O ports to grant: every request is refused, so a caller that asks first learns that
// there is no port access. A read answers 0xFF, what a port with no device behind it reads on
// a PC bus; a write goes nowhere.
QOR_NATIVE(jboolean, ioperm)(JNIEnv*, jclass, jint, jint, jboolean) { return JNI_FALSE; }
QOR_NATIVE(jint, inb)(JNIEnv*, jclass, jint) { return 0xFF; }
QOR_NATIVE(void, outb)(JNIEnv*, jclass, jint, jint) {}

#elif defined(QOR_LINUX)

#if defined(QOR_ARM)
// The ARM C library keeps these as compatibility symbols only, with no header.
extern "C" int ioperm(unsigned long from, unsigned long num, int turnOn);
extern "C" unsigned int inb(unsigned long port);
extern "C" void outb(unsigned char value, unsigned long port);
#if defined(QOR_BUILD_EABI) || defined(QOR_BUILD_EABIHF)
__asm__(".symver ioperm,ioperm@GLIBC_2.4");
__asm__(".symver inb,inb@GLIBC_2.4");
__asm__(".symver outb,outb@GLIBC_2.4");
#endif
#else
#include <sys/io.h>
#endif

QOR_NATIVE(jboolean, ioperm)(JNIEnv*, jclass, jint from, jint num, jboolean turnOn) {
  // Through long: sign-extended where long is 64 bits, the 32 bits as they are elsewhere.
  unsigned long first = static_cast<unsigned long>(static_cast<long>(from));
  unsigned long count = static_cast<unsigned long>(static_cast<long>(num));
  return ioperm(first, count, turnOn ? 1 : 0) == 0 ? JNI_TRUE : JNI_FALSE;
}

QOR_NATIVE(jint, inb)(JNIEnv*, jclass, jint port) {
#if defined(QOR_ARM)
  return static_cast<jint>(inb(static_cast<unsigned long>(port)) & 0xFFu);
#else
  // The instruction itself, with the port in DX: x86 port numbers are 16 bits.
  unsigned short p = static_cast<unsigned short>(port);
  unsigned char value;
  __asm__ __volatile__("inb %w1, %b0" : "=a"(value) : "d"(p));
  return value;
#endif
}

QOR_NATIVE(void, outb)(JNIEnv*, jclass, jint value, jint port) {
#if defined(QOR_ARM)
  outb(static_cast<unsigned char>(value), static_cast<unsigned long>(port));
#else
  unsigned short p = static_cast<unsigned short>(port);
  unsigned char v = static_cast<unsigned char>(value);
  __asm__ __volatile__("outb %b0, %w1" : : "a"(v), "d"(p));
#endif
}

#endif
