// qoromegapiox86host.exe: the 32-bit helper process of the 64-bit DLL. It loads PIODA.dll
// like the 32-bit DLL (by ordinal at load time; beside this program first) and runs the very
// same engine, serving the DLL's requests over the shared record on its one main thread.
// Started only by the DLL, with the handles it inherits named on its command line:
//   qoromegapiox86host.exe <mapping> <request event> <reply event> <caller process>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "board.h"
#include "bridge_link.h"
#include "helper_requests.h"

namespace {

// Bounds each wait, though the caller's process handle in it already ends it at that
// process's death.
constexpr uint32_t RequestWaitMs = 100;

bool parseHandle(const char* text, HANDLE* out) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || value == 0) return false;
  *out = ULongToHandle(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  HANDLE mapping;
  BridgeLink link{};
  if (argc != 5 || !parseHandle(argv[1], &mapping) || !parseHandle(argv[2], &link.requestEvent) ||
      !parseHandle(argv[3], &link.replyEvent) || !parseHandle(argv[4], &link.peerProcess)) {
    std::fprintf(stderr, "qoromegapiox86host.exe is started by qoromegapioamd64win.dll only\n");
    return HelperExitBadArguments;
  }
  link.shared = static_cast<BridgeShared*>(
      MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(BridgeShared)));
  if (link.shared == nullptr) return HelperExitBadArguments;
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
