// Network adapter address: which adapters are reset and asked, the control blocks they
// get, and the text that reaches NewStringUTF.

#include <cstring>

#include "checks.h"
#include "fake_jni.h"
#include "fake_system.h"
#include "natives.h"

namespace {

// Adapter numbers run from 0 to one below this, so adapter 4 is out of reach for the 32-bit
// library and adapter 32 for both.
const int kAdaptersTried = kWin64 ? 32 : 4;

struct MacCase {
  const char* label;
  int accepting;            // first adapter number that accepts the reset, -1 none
  bool nextAcceptsToo;      // accepting + 1 accepts as well and has an address
  UCHAR statusCode;
  UCHAR address[6];         // what the accepting adapter reports
  const char* want32;
  const char* want64;
};

// Two 0x80 bytes sum to 256, which is 0 in eight bits, so that row catches an all-zero test done
// by adding the bytes into one. In the row with adapter 0 all-zero, ERROR is wanted although
// adapter 1 has an address: the first adapter that accepts the reset settles the outcome.
const MacCase kCases[] = {
    {"address 02 0A 00 5E C3 07", 0, false, NRC_GOODRET, {0x02, 0x0A, 0x00, 0x5E, 0xC3, 0x07}, "020a005ec307", "020a005ec307"},
    {"bytes summing to 256", 0, false, NRC_GOODRET, {0x80, 0x80, 0, 0, 0, 0}, "808000000000", "808000000000"},
    {"only the last byte set", 2, false, NRC_GOODRET, {0, 0, 0, 0, 0, 0x01}, "000000000001", "000000000001"},
    {"highest bytes", 3, false, NRC_GOODRET, {0xFF, 0xFE, 0xAB, 0xCD, 0xEF, 0x10}, "fffeabcdef10", "fffeabcdef10"},
    {"only adapter 4 accepts the reset", 4, false, NRC_GOODRET, {0x00, 0x1B, 0x21, 0x3A, 0x4F, 0x5C}, "ERROR", "001b213a4f5c"},
    {"only adapter 31 accepts the reset", 31, false, NRC_GOODRET, {0x52, 0x54, 0x00, 0x12, 0x34, 0x56}, "ERROR", "525400123456"},
    {"only adapter 32 accepts the reset", 32, false, NRC_GOODRET, {0x52, 0x54, 0x00, 0x12, 0x34, 0x56}, "ERROR", "ERROR"},
    {"no adapter accepts the reset", -1, false, NRC_GOODRET, {0x02, 0, 0, 0, 0, 1}, "ERROR", "ERROR"},
    {"adapter 0 all-zero, adapter 1 has an address", 0, true, NRC_GOODRET, {0, 0, 0, 0, 0, 0}, "ERROR", "ERROR"},
    {"status fails with 0x01", 0, true, NRC_BUFLEN, {0x02, 0x0A, 0x00, 0x5E, 0xC3, 0x07}, "ERROR", "ERROR"},
    {"status fails with 0x23", 1, false, NRC_BRIDGE, {0x02, 0x0A, 0x00, 0x5E, 0xC3, 0x07}, "ERROR", "ERROR"},
    {"status fails with 0x40", 0, false, NRC_SYSTEM, {0x02, 0x0A, 0x00, 0x5E, 0xC3, 0x07}, "ERROR", "ERROR"},
    {"status fails with 0xFF", 0, false, NRC_PENDING, {0x02, 0x0A, 0x00, 0x5E, 0xC3, 0x07}, "ERROR", "ERROR"},
};

NCB resetBlock(int lana) {
  NCB ncb;
  // Zeroed throughout because the comparison covers the whole block, including fields a reset does
  // not set.
  std::memset(&ncb, 0, sizeof ncb);
  ncb.ncb_command = NCBRESET;
  ncb.ncb_lana_num = static_cast<UCHAR>(lana);
  return ncb;
}

// The buffer pointer is the library's own; it is taken from the block as received.
NCB statusBlock(int lana, PUCHAR buffer) {
  NCB ncb;
  std::memset(&ncb, 0, sizeof ncb);
  ncb.ncb_command = NCBASTAT;
  ncb.ncb_lana_num = static_cast<UCHAR>(lana);
  // The name field is 16 bytes: an asterisk and 15 spaces, copied without the literal's
  // terminating NUL.
  std::memcpy(ncb.ncb_callname, "*               ", sizeof ncb.ncb_callname);
  ncb.ncb_buffer = buffer;
  ncb.ncb_length = 60;
  return ncb;
}

// Compares raw bytes, so a leftover value in an unused field of the library's block counts as a
// difference.
bool sameBlock(const NCB& a, const NCB& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void runCase(const JSupportNatives& natives, const MacCase& c) {
  resetFakeJni(CharsMode::NoCopy);
  resetFakeSystem();
  if (c.accepting >= 0) {
    // resetFakeSystem left every adapter refusing, so only those opened here accept.
    netbiosFake.resetCode[c.accepting] = NRC_GOODRET;
    std::memcpy(netbiosFake.address[c.accepting], c.address, 6);
    if (c.nextAcceptsToo) {
      netbiosFake.resetCode[c.accepting + 1] = NRC_GOODRET;
      const UCHAR other[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
      std::memcpy(netbiosFake.address[c.accepting + 1], other, 6);
    }
  }
  netbiosFake.statusCode = c.statusCode;

  jstring got = natives.getMACAddr(fakeEnv(), fakeClass());
  const char* want = kWin64 ? c.want64 : c.want32;
  // ERROR also has to arrive through NewStringUTF, so failing cases expect exactly one call too.
  check(fakeJni.newStringCalls == 1 && std::strcmp(fakeJni.newStringText, want) == 0,
        "mac %s: NewStringUTF got \"%s\" (%d calls), want \"%s\"", c.label, fakeJni.newStringText,
        fakeJni.newStringCalls, want);
  check(got == fakeJni.newStringResult, "mac %s: the native did not return NewStringUTF's string", c.label);

  // Resets from adapter 0 up to the first that accepts, each once; then one status command.
  bool found = c.accepting >= 0 && c.accepting < kAdaptersTried;
  // An adapter that accepts the reset counts as found even if its status then fails. Accepting
  // adapter 2 gives resets 0, 1 and 2 plus one status, 4 calls; adapter 4 on 32 bits gives 4
  // resets and no status.
  int resets = found ? c.accepting + 1 : kAdaptersTried;
  int wantCalls = resets + (found ? 1 : 0);
  // With a different count the blocks could not be matched to adapters by index, so the rest is
  // skipped. At most 33 calls are wanted, within the 64 the fake keeps.
  if (!check(netbiosFake.calls == wantCalls, "mac %s: %d Netbios calls, want %d", c.label, netbiosFake.calls, wantCalls))
    return;
  for (int i = 0; i < resets; ++i) {
    check(sameBlock(netbiosFake.received[i], resetBlock(i)), "mac %s: reset block %d is not a bare reset of adapter %d",
          c.label, i, i);
  }
  if (found) {
    const NCB& status = netbiosFake.received[resets];
    check(status.ncb_buffer != nullptr, "mac %s: status block without a buffer", c.label);
    // The expected block borrows the received buffer pointer, so this cannot detect a missing
    // buffer; the check above does.
    check(sameBlock(status, statusBlock(c.accepting, status.ncb_buffer)),
          "mac %s: status block differs (command 0x%02x, adapter %d, length %u, callname \"%.16s\")", c.label,
          status.ncb_command, status.ncb_lana_num, status.ncb_length,
          reinterpret_cast<const char*>(status.ncb_callname));
  }
}

}  // namespace

void runMacCases(const JSupportNatives& natives) {
  for (const MacCase& c : kCases) runCase(natives, c);
}
