// The 64-bit DLL's helper serving requests (omegapio/helper32/helper_requests.cpp) with the
// real engine, natively, over the engine tests' stand-in driver and event: an input is a
// script of requests (engine_script.h) written into the shared record as the DLL writes them,
// with the board's interrupts played between them. Beyond the sanitizers: the statuses the
// requests must get, and what each run wrote to the driver (RunModel).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "OutputEngineState.h"
#include "board.h"
#include "channel_queues.h"
#include "engine_script.h"
#include "failure.h"
#include "helper_requests.h"

namespace {

BridgeShared* shared = new BridgeShared;

// The block being sent in chunks, as the helper must hold it.
struct SentBlock {
  bool open;
  int32_t channel, count;
  std::vector<float> values;
};

void putValues(const std::vector<double>& values) {
  const size_t n = std::min(values.size(), static_cast<size_t>(BridgeDataCapacity));
  for (size_t i = 0; i < n; ++i) shared->data[i] = static_cast<float>(values[i]);
}

// One request as the DLL sends it; a record of another layout lasts one request.
int32_t serve(int32_t op, bool* goOn) {
  shared->request.op = op;
  shared->status = -1;
  *goOn = serveRequest(shared);
  shared->magic = BridgeMagic;
  FUZZ_CHECK(op == BridgeQueue || shared->level == queueLength(), "level %d, queue %d", shared->level,
             queueLength());
  return shared->status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunModel model;
  beginInput(&model);
  std::memset(static_cast<void*>(shared), 0, sizeof(BridgeShared));
  shared->magic = BridgeMagic;
  SentBlock sent{};
  uint32_t interrupts = 0;
  int64_t samples = 0;
  int32_t starts = 0;
  bool goOn = true;
  for (const ScriptLine& line : readScript(data, size)) {
    if (!goOn) break;
    BridgeRequest& r = shared->request;
    r = BridgeRequest{};
    const std::string& w = line.word;
    int32_t status = BridgeDone;
    const bool badMagic = shared->magic != BridgeMagic;
    if (w == "interrupts") {
      playScriptInterrupts(line, &interrupts);
      continue;
    } else if (w == "magic") {
      shared->magic = BridgeMagic ^ 1;
      continue;
    } else if (w == "init") {
      if (++starts > ScriptStarts) continue;
      r.channelCount = intArgument(line, 0, 1);
      for (int k = 0; k < MaxChannels; ++k) {
        r.factors[k] = k + 1 < static_cast<int>(line.numbers.size()) ? line.numbers[k + 1] : 1.0;
      }
      status = serve(BridgeInit, &goOn);
      if (!badMagic) {
        for (int k = 0; k < MaxChannels; ++k) {
          FUZZ_CHECK(std::memcmp(&shared->channelScale[k], &engine.channelScale[k], sizeof(double)) == 0,
                     "channel %d's factor not handed back", k);
        }
      }
    } else if (w == "queue" || w == "chunk") {
      const bool chunk = w == "chunk";
      r.channel = chunk ? 0 : intArgument(line, 0, 0);
      r.offset = chunk ? intArgument(line, 0, 0) : 0;
      r.count = intArgument(line, 1, 0);
      const int32_t n = std::clamp(r.count, 0, BridgeDataCapacity);
      if (samples + n > ScriptSamples) continue;
      samples += n;
      putValues(blockValues(line, 2, n));
      status = serve(chunk ? BridgeBlockChunk : BridgeQueue, &goOn);
      const bool valid = !badMagic && r.count >= 0 && r.count <= BridgeDataCapacity &&
                         (chunk ? sent.open && r.offset == static_cast<int32_t>(sent.values.size()) &&
                                      static_cast<int64_t>(r.offset) + r.count <= sent.count
                                : r.channel >= 0 && r.channel < MaxChannels);
      FUZZ_CHECK(valid ? status != BridgeCorrupt : status == BridgeCorrupt, "%s: status %d", w.c_str(), status);
      if (!valid || !chunk) sent.open = false;
      if (valid && chunk) {
        sent.values.insert(sent.values.end(), shared->data, shared->data + r.count);
        if (static_cast<int32_t>(sent.values.size()) == sent.count) {
          sent.open = false;
          if (status == BridgeDone) modelQueued(&model, sent.channel, sent.values.data(), sent.count);
        }
      } else if (valid && status == BridgeDone) {
        modelQueued(&model, r.channel, shared->data, r.count);
      }
    } else if (w == "begin") {
      r.channel = intArgument(line, 0, 0);
      r.count = std::min(intArgument(line, 1, 0), static_cast<int32_t>(ScriptSamples));
      status = serve(BridgeBlockBegin, &goOn);
      const bool valid = !badMagic && r.channel >= 0 && r.channel < MaxChannels && r.count >= 0;
      FUZZ_CHECK(valid ? status == BridgeDone : status == BridgeCorrupt, "begin: status %d", status);
      sent = SentBlock{valid && status == BridgeDone, r.channel, r.count, {}};
    } else if (w == "level" || w == "cleanup" || w == "quit" || w == "hello") {
      const int32_t op = w == "level" ? BridgeQueueLevel : w == "cleanup" ? BridgeCleanup
                         : w == "quit" ? BridgeQuit : BridgeHello;
      status = serve(op, &goOn);
      if (op == BridgeHello && !badMagic) FUZZ_CHECK(shared->result == static_cast<int32_t>(BridgeMagic), "hello");
      if (op == BridgeQuit && !badMagic) {
        // As the helper's main does when its loop ends.
        dropPendingBlock();
        stopBoard();
      }
    } else if (w == "op") {
      r.channel = intArgument(line, 1, 0);
      r.count = intArgument(line, 2, 0);
      r.offset = intArgument(line, 3, 0);
      const int32_t op = intArgument(line, 0, 0);
      if (op >= BridgeHello && op <= BridgeQuit) continue;  // the named lines send those
      status = serve(op, &goOn);
      FUZZ_CHECK(status == BridgeCorrupt, "request %d: status %d", op, status);
      sent.open = false;
    } else {
      continue;
    }
    if (badMagic) {
      FUZZ_CHECK(status == BridgeCorrupt, "a record of another layout: status %d", status);
      sent.open = false;
    }
    if (status == BridgeCorrupt) sent.open = false;
    observeRun(&model);
  }
  // The helper ends: as its main does.
  dropPendingBlock();
  stopBoard();
  observeRun(&model);
  return 0;
}
