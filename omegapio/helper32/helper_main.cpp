// qoromegapiox86host.exe: the 32-bit helper process of the 64-bit DLL. It loads PIODA.dll
// like the 32-bit DLL (by ordinal at load time; beside this program first) and runs the very
// same engine, serving the DLL's requests over the shared record on its one main thread.
// Started only by the DLL, with nothing inherited; the command line names the DLL's build and
// the objects it shares, as handles of the caller's process, which the helper copies into its
// own (no handle of the bridge is ever inheritable in the JVM):
//   qoromegapiox86host.exe <magic> <caller process id> <mapping> <request event> <reply event>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "board.h"
#include "board_mark.h"
#include "bridge_link.h"
#include "helper_requests.h"

namespace {

// Bounds each wait, though the caller's process handle in it already ends it at that
// process's death.
constexpr uint32_t RequestWaitMs = 100;

// No dialog for a missing file or a fault: on an unattended PC it would hold the helper, and
// the JVM's natives, until someone clicks it away. Failures come back as lines instead.
constexpr UINT QuietErrorMode = SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX;

bool parseNumber(const char* text, int base, unsigned long* out) {
  char* end = nullptr;
  *out = std::strtoul(text, &end, base);
  return end != text && *end == '\0' && *out != 0;
}

// The caller's objects, copied from its handle table; its process is kept with wait access only.
bool takeOver(DWORD callerId, const unsigned long values[3], HANDLE* mapping, BridgeLink* link) {
  HANDLE caller = OpenProcess(PROCESS_DUP_HANDLE, FALSE, callerId);
  if (caller == nullptr) return false;
  HANDLE* const mine[3] = {mapping, &link->requestEvent, &link->replyEvent};
  bool ok = true;
  for (int k = 0; k < 3 && ok; ++k) {
    ok = DuplicateHandle(caller, ULongToHandle(values[k]), GetCurrentProcess(), mine[k], 0, FALSE,
                         DUPLICATE_SAME_ACCESS) != 0;
  }
  CloseHandle(caller);
  link->peerProcess = OpenProcess(SYNCHRONIZE, FALSE, callerId);
  return ok && link->peerProcess != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  SetErrorMode(QuietErrorMode);
  unsigned long magic = 0, callerId = 0, values[3] = {};
  if (argc != 6 || !parseNumber(argv[1], 16, &magic) || !parseNumber(argv[2], 10, &callerId) ||
      !parseNumber(argv[3], 10, &values[0]) || !parseNumber(argv[4], 10, &values[1]) ||
      !parseNumber(argv[5], 10, &values[2])) {
    std::fprintf(stderr, "qoromegapiox86host.exe is started by qoromegapioamd64win.dll only\n");
    return HelperExitBadArguments;
  }
  if (magic != BridgeMagic) return HelperExitOtherBuild;
  HANDLE mapping = nullptr;
  BridgeLink link{};
  if (!takeOver(callerId, values, &mapping, &link)) return HelperExitNoHandles;
  // A board this helper starts is the JVM's: that is the process another program is told of.
  setBoardMarkOwner(callerId);
  link.shared = static_cast<BridgeShared*>(
      MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(BridgeShared)));
  if (link.shared == nullptr) return HelperExitNoHandles;
  // The DLL prints each start code's line in the JVM's process, in order with the rest of its
  // output; the engine's own print goes nowhere here.
  std::freopen("NUL", "w", stdout);

  LONG answered = 0;
  bool spin = false;
  for (;;) {
    const BridgeWait waited = bridgeAwaitRequest(link, answered, RequestWaitMs, spin);
    if (waited == BridgePeerGone) break;
    spin = waited == BridgeArrived;
    if (!spin) continue;
    answered = link.shared->requestSeq.value;
    const bool goOn = serveRequest(link.shared);
    bridgeReply(link, answered);
    if (!goOn) break;
  }
  // The caller is gone or asked to end: no output may stay driven.
  dropPendingBlock();
  stopBoard();
  return HelperExitDone;
}
