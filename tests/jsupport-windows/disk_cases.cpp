// Disk capacity natives: the kilobyte arithmetic on the byte counts, which count each
// native uses, and the life of the path's characters around the system call.

#include <cstring>

#include "call_order.h"
#include "checks.h"
#include "fake_jni.h"
#include "fake_system.h"
#include "natives.h"

namespace {

enum class Query { Available, Total };

const char* queryName(Query q) { return q == Query::Available ? "getDiskKBAvailable" : "getDiskKBTotal"; }

// Both natives share one signature, so a single path drives either.
jlong callQuery(const JSupportNatives& natives, Query q, jstring path) {
  auto native = q == Query::Available ? natives.getDiskKBAvailable : natives.getDiskKBTotal;
  return native(fakeEnv(), fakeClass(), path);
}

struct ArithmeticCase {
  const char* label;
  Query query;
  BOOL result;
  ULONGLONG availableToCaller, totalBytes, totalFree;
  jlong want;
};

// 2^42 bytes is 2^32 KiB, one more than 32 bits can hold, so the expected answer stops at
// 4294967295. With 5 KiB more, plain truncation to 32 bits would give 5 instead; one byte less
// than 2^42 reaches 4294967295 by rounding down alone.
const ULONGLONG k4TiB = 1ull << 42;

// The other two counts are set far apart so that reading the wrong one shows.
const ArithmeticCase kArithmetic[] = {
    {"1023 bytes available", Query::Available, TRUE, 1023, k4TiB, 5ull << 30, 0},
    {"1024 bytes available", Query::Available, TRUE, 1024, k4TiB, 5ull << 30, 1},
    {"2047 bytes available rounds down", Query::Available, TRUE, 2047, k4TiB, 5ull << 30, 1},
    {"total of 2^42 bytes", Query::Total, TRUE, 1024, k4TiB, 1024, 4294967295LL},
    {"total of 2^42 - 1 bytes", Query::Total, TRUE, 1024, k4TiB - 1, 1024, 4294967295LL},
    {"total above 2^42 does not wrap", Query::Total, TRUE, 1024, k4TiB + 5 * 1024, 1024, 4294967295LL},
    {"available above 2^42 does not wrap", Query::Available, TRUE, (k4TiB << 3) + 1024, 1024, 1024, 4294967295LL},
    {"volume of 10,485,756 KiB", Query::Total, TRUE, 1024, 10485756ull * 1024, 1024, 10485756},
    {"3 GiB available (not sign-extended)", Query::Available, TRUE, 3ull << 40, k4TiB, 1024, 3221225472LL},
    {"available is the first count", Query::Available, TRUE, 3ull << 20, 5ull << 20, 7ull << 20, 3072},
    {"total is the second count", Query::Total, TRUE, 3ull << 20, 5ull << 20, 7ull << 20, 5120},
    {"call fails (available)", Query::Available, FALSE, 3ull << 20, 5ull << 20, 7ull << 20, 0},
    {"call fails (total)", Query::Total, FALSE, 3ull << 20, 5ull << 20, 7ull << 20, 0},
};

void runArithmetic(const JSupportNatives& natives) {
  for (const ArithmeticCase& c : kArithmetic) {
    resetFakeJni(CharsMode::NoCopy);
    resetFakeSystem();
    // Set after the reset, which puts the result back to TRUE. In the two FALSE rows the fake
    // still writes the counts, so a native that ignored the result would return 3072 or 5120
    // instead of 0.
    diskFake.result = c.result;
    diskFake.availableToCaller = c.availableToCaller;
    diskFake.totalBytes = c.totalBytes;
    diskFake.totalFree = c.totalFree;
    jlong got = callQuery(natives, c.query, fakeString("C:\\"));
    check(got == c.want, "disk %s, %s: got %lld, want %lld", queryName(c.query), c.label,
          static_cast<long long>(got), static_cast<long long>(c.want));
    // Holds for the failing rows too: one call, no retry, and a place given for all three counts
    // although the answer depends on one.
    check(diskFake.calls == 1 && diskFake.allOutputsGiven,
          "disk %s, %s: %d calls of GetDiskFreeSpaceExA, all outputs given: %d", queryName(c.query),
          c.label, diskFake.calls, diskFake.allOutputsGiven);
  }
}

// U+0000 and U+20AC in modified UTF-8: C0 80 and E2 82 AC.
const char kOddPath[] = "D:\\a\xC0\x80" "b\\\xE2\x82\xAC";

// Characters fetched, handed to the system call as they are, given back once afterwards.
void runPathLifecycle(const JSupportNatives& natives) {
  const CharsMode modes[] = {CharsMode::Copy, CharsMode::NoCopy};
  const Query queries[] = {Query::Available, Query::Total};
  // All four pairings run: each native must release the characters whether they are a copy or the
  // string's own.
  for (CharsMode mode : modes) {
    for (Query q : queries) {
      const char* label = mode == CharsMode::Copy ? "copy" : "no copy";
      resetFakeJni(mode);
      resetFakeSystem();
      // Different counts, 2 KiB and 4 KiB, so the result also shows which one was read.
      diskFake.availableToCaller = 2048;
      diskFake.totalBytes = 4096;
      // Neither reset touches the shared call order, so letters of earlier calls would otherwise
      // remain in front.
      clearCallOrder();
      jstring path = fakeString(kOddPath);
      jlong got = callQuery(natives, q, path);
      // In copy mode the native's release has already freed this memory, so only the pointer's
      // value may be used from here on.
      const char* handedOut = fakeJni.handedOut;
      check(got == (q == Query::Available ? 2 : 4), "path %s, %s: got %lld", queryName(q), label,
            static_cast<long long>(got));
      // R must follow D, as a released copy would already be overwritten and freed when the system
      // call reads it.
      check(callOrderIs("GDR"), "path %s, %s: call order %s, want GDR", queryName(q), label,
            callOrder.letters);
      check(fakeJni.askedFor == path, "path %s, %s: characters asked for another string", queryName(q), label);
      // The path bytes were captured during the call. U+0000 is stored as C0 80, so no zero byte
      // cuts the comparison short.
      check(diskFake.pathPointer == handedOut && std::strcmp(diskFake.path, kOddPath) == 0,
            "path %s, %s: GetDiskFreeSpaceExA did not get the characters as handed out", queryName(q), label);
      check(fakeJni.releaseCalls == 1 && fakeJni.releasedString == path && fakeJni.releasedChars == handedOut,
            "path %s, %s: %d releases, of the right string: %d, of the right characters: %d", queryName(q),
            label, fakeJni.releaseCalls, fakeJni.releasedString == path, fakeJni.releasedChars == handedOut);
    }
  }
}

// A null string, and a VM that cannot supply the characters: 0, and nothing to give back.
void runMissingCharacters(const JSupportNatives& natives) {
  const Query queries[] = {Query::Available, Query::Total};
  for (Query q : queries) {
    resetFakeJni(CharsMode::NoCopy);
    resetFakeSystem();
    // 1 MiB would yield 1024, so a result of 0 cannot come from the counts.
    diskFake.availableToCaller = diskFake.totalBytes = 1 << 20;
    clearCallOrder();
    // The fake reads through the string pointer without a null test, so the native has to return
    // before asking for characters.
    jlong got = callQuery(natives, q, nullptr);
    check(got == 0 && callOrderIs(""), "null path %s: got %lld, calls %s, want 0 and no calls", queryName(q),
          static_cast<long long>(got), callOrder.letters);

    resetFakeJni(CharsMode::Unavailable);
    resetFakeSystem();
    diskFake.availableToCaller = diskFake.totalBytes = 1 << 20;
    clearCallOrder();
    got = callQuery(natives, q, fakeString("C:\\"));
    // Nothing was handed out, so neither the disk call nor a release may follow.
    check(got == 0 && callOrderIs("G"), "no characters %s: got %lld, calls %s, want 0 and G only",
          queryName(q), static_cast<long long>(got), callOrder.letters);
  }
}

}  // namespace

void runDiskCases(const JSupportNatives& natives) {
  runArithmetic(natives);
  runPathLifecycle(natives);
  runMissingCharacters(natives);
}
