// Native checks of a Linux x86 host support library that a JVM cannot make safely:
// - the port natives execute in/out themselves; the harness never asks for port permission,
//   so each instruction faults, and the SIGSEGV handler plays the port: it decodes the
//   instruction, records port and byte, supplies the byte of a read and steps over it.
//   No real port is ever touched.
// - the exported C-level setOSTime is callable and leaves the clock alone.
// - a disk native gives the path's characters back exactly once, and asks nothing of the
//   VM for a null path (a minimal JNIEnv of our own); it is compared with the C-level
//   function on a file system of fixed counts (the harness's own statfs), since the
//   available kilobytes of a real one move with every other job writing to it.
// Usage: native_harness /path/to/libqorjsupport<x86linux|amdlinux>.so
// Prints one line per failed check, then "N passed, N failed"; exits 1 on any failure.
// Single-threaded.

#include <dlfcn.h>
#include <jni.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/statfs.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

int passed = 0;
int failed = 0;

void check(bool ok, const char* what, long long expected, long long actual) {
  if (ok) {
    ++passed;
    return;
  }
  ++failed;
  printf("FAIL %s: expected %lld (0x%llx), got %lld (0x%llx)\n", what, expected, expected, actual,
         actual);
}

void checkEqual(const char* what, long long expected, long long actual) {
  check(expected == actual, what, expected, actual);
}

// ---- The port device, played by the fault handler ---------------------------------------
// Written by the handler on the faulting thread, read by the harness after the call returns.
struct PortTrap {
  volatile int faults;
  volatile int lastOpcode;
  volatile unsigned lastPort;
  volatile unsigned lastWritten;
  volatile unsigned char nextRead;
};
PortTrap trap;

#if defined(__x86_64__)
const int kIp = REG_RIP, kDx = REG_RDX, kAx = REG_RAX;
#elif defined(__i386__)
const int kIp = REG_EIP, kDx = REG_EDX, kAx = REG_EAX;
#else
#error "x86 only"
#endif

const unsigned char kInAlDx = 0xEC;
const unsigned char kOutDxAl = 0xEE;

void onFault(int, siginfo_t*, void* context) {
  greg_t* regs = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
  const unsigned char* ip = reinterpret_cast<const unsigned char*>(regs[kIp]);
  if (*ip != kInAlDx && *ip != kOutDxAl) {
    static const char message[] = "FATAL: fault at an instruction other than in al,dx / out dx,al\n";
    write(STDOUT_FILENO, message, sizeof message - 1);
    _exit(3);
  }
  trap.faults = trap.faults + 1;
  trap.lastOpcode = *ip;
  trap.lastPort = static_cast<unsigned>(regs[kDx]) & 0xFFFFu;
  if (*ip == kOutDxAl) {
    trap.lastWritten = static_cast<unsigned>(regs[kAx]) & 0xFFu;
  } else {
    // The rest of the register keeps what the caller left there; all ones makes a result
    // that is not zero-extended show.
    regs[kAx] = static_cast<greg_t>(~static_cast<unsigned long>(0xFF) | trap.nextRead);
  }
  regs[kIp] += 1;  // both are one-byte instructions
}

using InbNative = jint (*)(JNIEnv*, jclass, jint);
using OutbNative = void (*)(JNIEnv*, jclass, jint, jint);

void portWrites(OutbNative outb) {
  struct Case {
    jint value, port;
    unsigned expectedPort, expectedByte;
  };
  const Case cases[] = {
      {0x1A5, 0x378, 0x378, 0xA5},
      {0x42, 0x10378, 0x378, 0x42},
      {-1, -1, 0xFFFF, 0xFF},
      {0x100, 0x80, 0x80, 0x00},
  };
  for (const Case& c : cases) {
    char what[96];
    int faultsBefore = trap.faults;
    outb(nullptr, nullptr, c.value, c.port);
    snprintf(what, sizeof what, "outb(0x%x, 0x%x) executes one out dx,al", c.value, c.port);
    check(trap.faults == faultsBefore + 1 && trap.lastOpcode == kOutDxAl, what, 1,
          trap.faults - faultsBefore);
    snprintf(what, sizeof what, "outb(0x%x, 0x%x) port", c.value, c.port);
    checkEqual(what, c.expectedPort, trap.lastPort);
    snprintf(what, sizeof what, "outb(0x%x, 0x%x) byte", c.value, c.port);
    checkEqual(what, c.expectedByte, trap.lastWritten);
  }
}

void portReads(InbNative inb) {
  struct Case {
    jint port;
    unsigned char deviceByte;
    unsigned expectedPort;
    jint expectedResult;
  };
  const Case cases[] = {
      {0x378, 0xFF, 0x378, 255},
      {0x10378, 0x00, 0x378, 0},
      {0x2F8, 0x80, 0x2F8, 128},
      {-1, 0x7F, 0xFFFF, 127},
  };
  for (const Case& c : cases) {
    char what[96];
    trap.nextRead = c.deviceByte;
    int faultsBefore = trap.faults;
    jint result = inb(nullptr, nullptr, c.port);
    snprintf(what, sizeof what, "inb(0x%x) executes one in al,dx", c.port);
    check(trap.faults == faultsBefore + 1 && trap.lastOpcode == kInAlDx, what, 1,
          trap.faults - faultsBefore);
    snprintf(what, sizeof what, "inb(0x%x) port", c.port);
    checkEqual(what, c.expectedPort, trap.lastPort);
    snprintf(what, sizeof what, "inb(0x%x) reading 0x%02x", c.port, c.deviceByte);
    checkEqual(what, c.expectedResult, result);
  }
}

// ---- The exported C-level clock function ------------------------------------------------
void linuxSetOSTime(void* library) {
  using SetOSTime = void (*)(int, int, int, int, int, int, int, int);
  auto setOSTime = reinterpret_cast<SetOSTime>(dlsym(library, "_Z9setOSTimeiiiiiiii"));
  check(setOSTime != nullptr, "setOSTime exported under its mangled name", 1, 0);
  if (setOSTime == nullptr) return;
  timespec before, after;
  clock_gettime(CLOCK_REALTIME, &before);
  int faultsBefore = trap.faults;
  setOSTime(1999, 12, 5, 31, 23, 59, 59, 999);
  setOSTime(-1, -1, -1, -1, -1, -1, -1, -1);
  clock_gettime(CLOCK_REALTIME, &after);
  long long movedSeconds = static_cast<long long>(after.tv_sec - before.tv_sec);
  check(movedSeconds >= 0 && movedSeconds <= 1, "setOSTime leaves the clock alone", 0, movedSeconds);
  checkEqual("setOSTime touches no port", 0, trap.faults - faultsBefore);
}

// ---- A file system whose counts do not move -----------------------------------------------
const char kFixedDisk[] = "/qor-fixed-disk";

}  // namespace

// Exported from the harness (-rdynamic), so the library's statfs binds here first; any other
// path goes on to the C library.
extern "C" int statfs(const char* path, struct statfs* out) __THROW {
  if (strcmp(path, kFixedDisk) != 0) {
    auto real = reinterpret_cast<int (*)(const char*, struct statfs*)>(dlsym(RTLD_NEXT, "statfs"));
    return real(path, out);
  }
  memset(out, 0, sizeof *out);
  out->f_bsize = 4096;
  out->f_blocks = 3000000;
  out->f_bfree = 2000000;
  out->f_bavail = 1500000;
  return 0;
}

namespace {

// ---- Path characters through a minimal JNIEnv -------------------------------------------
struct StringCalls {
  int gets, releases;
  const char* handedOut;
  const char* givenBack;
  jboolean reportCopy;
};
StringCalls strings;
char heapLikeCopy[] = "/qor-fixed-disk";
_jobject pathObject;

const char* JNICALL fakeGetStringUTFChars(JNIEnv*, jstring, jboolean* isCopy) {
  ++strings.gets;
  if (isCopy != nullptr) *isCopy = strings.reportCopy;
  strings.handedOut = heapLikeCopy;
  return heapLikeCopy;
}

void JNICALL fakeReleaseStringUTFChars(JNIEnv*, jstring, const char* chars) {
  ++strings.releases;
  strings.givenBack = chars;
}

void pathCharacters(void* library) {
  using DiskNative = jlong (*)(JNIEnv*, jclass, jstring);
  using DiskFunction = unsigned long (*)(const char*);
  struct Query {
    const char* native;
    const char* function;
  };
  const Query queries[] = {
      {"Java_qor_jsupport_JSupport_native_1getDiskKBTotal", "_Z14getDiskKBTotalPKc"},
      {"Java_qor_jsupport_JSupport_native_1getDiskKBAvailable", "_Z18getDiskKBAvailablePKc"},
  };
  JNINativeInterface_ functions;
  memset(&functions, 0, sizeof functions);  // any other call into the VM crashes loudly
  functions.GetStringUTFChars = fakeGetStringUTFChars;
  functions.ReleaseStringUTFChars = fakeReleaseStringUTFChars;
  JNIEnv env;
  env.functions = &functions;

  for (const Query& q : queries) {
    auto native = reinterpret_cast<DiskNative>(dlsym(library, q.native));
    auto function = reinterpret_cast<DiskFunction>(dlsym(library, q.function));
    check(native != nullptr && function != nullptr, q.native, 1, 0);
    if (native == nullptr || function == nullptr) continue;
    const jboolean copies[] = {JNI_TRUE, JNI_FALSE};
    for (jboolean copy : copies) {
      strings = StringCalls{0, 0, nullptr, nullptr, copy};
      jlong kb = native(&env, nullptr, static_cast<jstring>(&pathObject));
      checkEqual("characters fetched once", 1, strings.gets);
      checkEqual("characters given back once", 1, strings.releases);
      check(strings.givenBack == strings.handedOut, "the fetched characters are given back", 1, 0);
      check(kb > 0 && static_cast<unsigned long>(kb) == function(kFixedDisk),
            "native returns the C-level result", static_cast<long long>(function(kFixedDisk)), kb);
    }
    strings = StringCalls{};
    checkEqual("null path gives 0", 0, native(&env, nullptr, nullptr));
    checkEqual("null path asks the VM for nothing", 0, strings.gets + strings.releases);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    printf("usage: %s library.so\n", argv[0]);
    return 2;
  }
  setvbuf(stdout, nullptr, _IONBF, 0);
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    printf("FATAL: %s\n", dlerror());
    return 2;
  }

  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = onFault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, nullptr);

  auto inb = reinterpret_cast<InbNative>(dlsym(library, "Java_qor_jsupport_JSupport_native_1inb"));
  auto outb = reinterpret_cast<OutbNative>(dlsym(library, "Java_qor_jsupport_JSupport_native_1outb"));
  if (inb == nullptr || outb == nullptr) {
    printf("FATAL: port natives missing\n");
    return 2;
  }
  portWrites(outb);
  portReads(inb);

  signal(SIGSEGV, SIG_DFL);  // from here on a fault is a failure
  linuxSetOSTime(library);
  pathCharacters(library);
  check(dlsym(library, "JNI_OnLoad") == nullptr, "no JNI_OnLoad", 0, 1);

  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
