/*
 * Calls the library's functions through the JSupportApi pointers and compares their results, and
 * what reached the fakes, with expected values. The groups share one FakeSystem, so each presets
 * the fields it depends on before calling and reads counters and recorded arguments afterwards.
 * Expected disk sizes are fixed numbers or come from an integer model of single-precision
 * rounding.
 */
#include "jsupport_cases.h"

#include "fake_jni.h"
#include "report.h"

namespace {

const unsigned long long kSaturated = 4294967295ull;

// The expected single-precision product, worked out in integers: the exact product
// rounded to 24 significant bits, ties to even, then the 32-bit limit.
unsigned long long singlePrecisionKB(unsigned long quotient, long blockSize) {
  unsigned long long exact = static_cast<unsigned long long>(quotient) * static_cast<unsigned long>(blockSize);
  // Becomes the weight of the lowest of the 24 bits kept: 65281 x 16448 = 1073741888 shifted down
  // by 24 is 64, so unit doubles up to 128.
  unsigned long long unit = 1;
  while ((exact >> 24) >= unit) unit <<= 1;
  unsigned long long rest = exact & (unit - 1), rounded = exact - rest, half = unit >> 1;
  // For that product rest and half are both 64 and rounded is 1073741824, an even multiple of 128,
  // so it stays. 4 x 268435504 leaves an odd multiple and goes up to 1073742080. With unit 1, rest
  // and half are both 0, and the rest != 0 test stops an odd exact value from being raised.
  if (rest > half || (rest == half && rest != 0 && (rounded & unit) != 0)) rounded += unit;
  return rounded >= 4294967296ull ? kSaturated : rounded;
}

struct Disk {
  FakeSystem* fakes;
  JNIEnv* env;
  const JSupportApi& api;

  void set(long blockSize, unsigned long blocks, unsigned long available) {
    fakes->statfsResult = 0;
    fakes->blockSize = blockSize;
    fakes->blocks = blocks;
    fakes->available = available;
    fakes->freeBlocks = 0xFFFFFFFFul;  // a wrong field would show as the saturated value
  }
  jlong total(const char* path) {
    FakeString s = {path, false, false, &fakes->statfsCalls};
    return api.getDiskKBTotal(env, nullptr, asJString(&s));
  }
  jlong available(const char* path) {
    FakeString s = {path, false, false, &fakes->statfsCalls};
    return api.getDiskKBAvailable(env, nullptr, asJString(&s));
  }
};

// Block counts are divided by 1024 before the product, which is IEEE single precision.
void diskArithmetic(Disk& disk) {
  // In the first case 2621439 / 1024 is 2559, which times 4096 gives 10481664, while 1023 / 1024
  // is 0.
  struct Case {
    const char* name;
    long blockSize;
    unsigned long blocks, available;
    unsigned long long wantTotal, wantAvailable;
  } cases[] = {
      {"1023 blocks available; 2621439 x 4096 total", 4096, 2621439, 1023, 10481664, 0},
      {"quotient 1000001 x 1000 rounds to 24 bits", 1000, 1000001ul * 1024, 7 * 1024 + 1023,
       1000001024, 7000},
      {"tie rounds down to even (65281 x 16448)", 16448, 65281ul * 1024, 1024, 1073741824, 16448},
      {"tie rounds up to even (4 x 268435504)", 268435504, 4 * 1024, 1023, 1073742080, 0},
      {"2^30 blocks of 4096 saturate; just below the limit is exact", 4096, 1ul << 30,
       ((1ul << 20) - 1) * 1024, kSaturated, 4294963200ull},
      {"a product rounded up to 2^32 saturates", 1073741799, 4 * 1024, 1024, kSaturated,
       1073741824},
  };
  for (const Case& c : cases) {
    disk.set(c.blockSize, c.blocks, c.available);
    checkEqual(c.name, disk.total("/qor-fake/disk"), c.wantTotal);
    checkEqual(c.name, disk.available("/qor-fake/disk"), c.wantAvailable);
  }

  // Pseudo-random operands over every exponent, against the integer reference.
  unsigned x = 12345;
  auto next = [&x] { return x = x * 1664525u + 1013904223u; };
  int mismatches = 0;
  for (int i = 0; i < 4000 && mismatches < 5; ++i) {
    // 22 bits here and at most 31 in blockSize keep the exact product below 2^53, well inside the
    // model's 64 bits.
    unsigned long quotient = next() >> 10;
    long blockSize = static_cast<long>((next() >> 1) >> (next() >> 27));
    if (blockSize == 0) blockSize = 1;
    // The low 10 bits are a random remainder that the division by 1024 must drop, so the model
    // needs only the quotient.
    disk.set(blockSize, (quotient << 10) | (next() >> 22), 0);
    if (!checkEqual("random quotient x block size", disk.total("/qor-fake/random"),
                    singlePrecisionKB(quotient, blockSize)))
      ++mismatches;
  }
}

void diskFailures(Disk& disk) {
  disk.set(4096, 1ul << 20, 1ul << 20);
  // Must follow set(), which puts the result back to 0. It then stays -1 until the next set(), so
  // a later disk group has to call that first.
  disk.fakes->statfsResult = -1;
  checkEqual("statfs failure: total", disk.total("/qor-fake/failing"), 0);
  checkEqual("statfs failure: available", disk.available("/qor-fake/failing"), 0);
  checkEqual("missing path", disk.total("/nonexistent/qor-jsupport"), 0);

  int callsBefore = disk.fakes->statfsCalls;
  checkEqual("null path", disk.api.getDiskKBTotal(disk.env, nullptr, nullptr), 0);
  // The null counter is never reset, so 0 means that no call so far in the whole run asked for a
  // null string's characters.
  checkEqual("null path: characters not asked for", nullStringGets(), 0);
  checkEqual("null path: no statfs", disk.fakes->statfsCalls, callsBefore);
}

// The path's characters: fetched once, handed on byte for byte, released once afterwards.
void diskStrings(Disk& disk) {
  disk.set(4096, 4096, 2048);
  const bool handOutCopy[] = {false, true};
  for (bool copy : handOutCopy) {
    // C0 80 is how modified UTF-8 writes a NUL character, so the x after it must arrive too. The
    // letters t and x are not hex digits and so end the escapes before them.
    FakeString s = {"/qor-fake/\xC3\xA9t\xC3\xA9\xC0\x80x", copy, false, &disk.fakes->statfsCalls};
    int callsBefore = disk.fakes->statfsCalls;
    jlong kb = disk.api.getDiskKBAvailable(disk.env, nullptr, asJString(&s));
    const char* what = copy ? "string handed out as a copy" : "string handed out in place";
    checkEqual(what, kb, 8192);
    checkEqual(what, s.gets, 1);
    checkEqual(what, s.releases, 1);
    checkTrue("released the characters handed out", s.released == s.handedOut && s.released != nullptr);
    // The counter was read inside the release call, so a release made before statfs would have
    // recorded callsBefore.
    checkEqual("released after statfs", s.watchedAtRelease, callsBefore + 1);
    bool same = true;
    for (unsigned i = 0; s.chars[i] != '\0' || disk.fakes->lastPath[i] != '\0'; ++i)
      same = same && s.chars[i] == disk.fakes->lastPath[i];
    checkTrue("modified UTF-8 path reaches statfs unchanged", same);
  }

  int callsBefore = disk.fakes->statfsCalls;
  // The fake counts the request before refusing it, so gets is 1 although null came back; that
  // null must reach neither statfs nor the release call.
  FakeString refused = {"/qor-fake/disk", false, true, &disk.fakes->statfsCalls};
  checkEqual("VM yields no characters", disk.api.getDiskKBTotal(disk.env, nullptr, asJString(&refused)), 0);
  checkEqual("VM yields no characters: asked once", refused.gets, 1);
  checkEqual("VM yields no characters: nothing released", refused.releases, 0);
  checkEqual("VM yields no characters: no statfs", disk.fakes->statfsCalls, callsBefore);
}

void cLevelFunctions(Disk& disk, const JSupportApi& api) {
  disk.set(1000, 1000001ul * 1024, 3 * 1024);
  checkEqual("C-level getDiskKBTotal", api.cGetDiskKBTotal("/qor-fake/c"), 1000001024);
  checkEqual("C-level getDiskKBAvailable", api.cGetDiskKBAvailable("/qor-fake/c"), 3000);

  // A copy by value, while after below refers to the live state, so a counted call made in between
  // shows as a difference.
  FakeSystem before = *disk.fakes;
  api.cSetOSTime(2024, 3, 2, 12, 14, 30, 0, 250);
  api.cSetOSTime(-1, 0, 0, 0, 0, 0, 0, 0);
  FakeSystem& after = *disk.fakes;
  checkTrue("setOSTime touches nothing",
            after.statfsCalls == before.statfsCalls && after.iopermCalls == before.iopermCalls &&
                after.inbCalls == before.inbCalls && after.outbCalls == before.outbCalls);
}

void portAccess(FakeSystem* fakes, JNIEnv* env, const JSupportApi& api) {
  struct IopermCase {
    const char* name;
    jint from, num;
    jboolean turnOn;
    // Only 0 counts as granted: -1 and 3 must both give JNI_FALSE.
    int result;
    jboolean want;
    // These assume a 32-bit unsigned long, in which the jint -1 becomes 0xFFFFFFFF.
    unsigned long wantFrom, wantNum;
    int wantTurnOn;
  } ioperms[] = {
      {"ioperm 0 grants", 0x378, 3, JNI_TRUE, 0, JNI_TRUE, 0x378, 3, 1},
      {"ioperm -1 refuses", 0x378, 3, JNI_FALSE, -1, JNI_FALSE, 0x378, 3, 0},
      {"ioperm 3 refuses", 0x378, 3, JNI_TRUE, 3, JNI_FALSE, 0x378, 3, 1},
      {"ioperm negative range", -1, static_cast<jint>(0x80000000u), JNI_TRUE, 0, JNI_TRUE,
       0xFFFFFFFFul, 0x80000000ul, 1},
  };
  for (const IopermCase& c : ioperms) {
    fakes->iopermResult = c.result;
    int calls = fakes->iopermCalls;
    checkEqual(c.name, api.ioperm(env, nullptr, c.from, c.num, c.turnOn), c.want);
    checkEqual(c.name, fakes->iopermCalls, calls + 1);
    checkEqual(c.name, fakes->iopermFrom, c.wantFrom);
    checkEqual(c.name, fakes->iopermNum, c.wantNum);
    checkEqual(c.name, fakes->iopermTurnOn, c.wantTurnOn);
  }

  // A byte of 0xFF must come back as 255 rather than -1, and port 0x10378 must keep its bit above
  // the low 16.
  struct InbCase { jint port; unsigned char value; jint want; } inbs[] = {
      {0x10378, 0xFF, 255}, {0x379, 0x80, 128}, {0x37A, 0x00, 0}};
  for (const InbCase& c : inbs) {
    fakes->inbValue = c.value;
    checkEqual("inb value", api.inb(env, nullptr, c.port), c.want);
    checkEqual("inb port reaches the C library whole", fakes->inbPort, static_cast<unsigned long>(c.port));
  }

  // Only the low byte goes out: 0x1A5 gives 0xA5, -1 gives 0xFF and 0x100 gives 0.
  struct OutbCase { jint value, port; unsigned char wantValue; } outbs[] = {
      {0x1A5, 0x10378, 0xA5}, {-1, 0x378, 0xFF}, {0x100, 0x37A, 0x00}};
  for (const OutbCase& c : outbs) {
    int calls = fakes->outbCalls;
    api.outb(env, nullptr, c.value, c.port);
    checkEqual("outb once", fakes->outbCalls, calls + 1);
    checkEqual("outb low 8 bits", fakes->outbValue, c.wantValue);
    checkEqual("outb port reaches the C library whole", fakes->outbPort, static_cast<unsigned long>(c.port));
  }
}

}  // namespace

void runNativeResultCases(const JSupportApi& api, FakeSystem* fakes) {
  JNIEnv* env = fakeJniEnv();
  checkEqual("isQORHardware", api.isQORHardware(env, nullptr), JNI_TRUE);
  Disk disk = {fakes, env, api};
  diskArithmetic(disk);
  diskFailures(disk);
  portAccess(fakes, env, api);
}

// The dlopen harness binds only the five functions used here and leaves the other pointers null,
// so these groups must not call isQORHardware, ioperm, inb or outb.
void runHarnessOnlyCases(const JSupportApi& api, FakeSystem* fakes) {
  Disk disk = {fakes, fakeJniEnv(), api};
  diskStrings(disk);
  cLevelFunctions(disk, api);
}
