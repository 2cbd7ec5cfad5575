/*
 * Scans the complete lines of one recording part on worker threads while the calling thread folds
 * the results into one Scan. The calling thread reads the head itself, then workers cut the rest
 * into pieces, taking them from a shared Work, and scan each into a ring slot. The calling thread
 * visits the slots in piece order, so line numbers and errors come out in file order. One mutex
 * and one condition variable carry both directions: a piece ready to join, and a slot free to
 * refill.
 */
#include "scan_pieces.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sched.h>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr size_t DefaultPieceBytes = size_t{32} << 20;
constexpr int MostThreads = 64;

struct Piece {
  const char* data;
  const char* end;
  Scan scan;
  std::vector<DeferredLine> deferred;
  uint64_t lines;
  bool scanned;  // without a fault
  // Set by the worker, cleared by the calling thread once it is done with the piece; both under
  // Work's lock.
  bool ready;
};

struct Work {
  const ScanRequest* request;
  Scan start;  // what a piece begins from: the channels the pass has played so far
  const char* end;
  size_t pieceBytes;
  std::vector<Piece> slots;  // piece k in slot k % slots.size()
  // Guards `start`, `next`, `taken`, `joined`, `stop` and each `ready`. The rest of a slot needs
  // no lock: it belongs to the worker from taking until `ready`, then to the calling thread until
  // `joined` passes it.
  std::mutex lock;
  std::condition_variable changed;
  const char* next;      // where the next piece to be taken begins
  uint64_t taken;        // pieces taken so far
  uint64_t joined;       // pieces the calling thread is done with
  bool stop;
};

// Worker thread: takes the pieces in order and scans each into its slot, once the slot's
// earlier piece has been joined.
void scanPieces(Work* w) {
  std::unique_lock<std::mutex> guard(w->lock);
  while (true) {
    // With 8 slots, piece 8 reuses slot 0, so it waits until `joined` is 1.
    w->changed.wait(guard, [w] {
      return w->stop || w->next == w->end || w->taken < w->joined + w->slots.size();
    });
    if (w->stop || w->next == w->end) return;
    const uint64_t k = w->taken;
    Piece& p = w->slots[k % w->slots.size()];
    p.data = w->next;
    const char* cut = w->next + std::min(w->pieceBytes, static_cast<size_t>(w->end - w->next));
    // Searching from cut - 1 keeps a cut that already follows a line end: in "ab\ncd\n", 3 bytes
    // cut after "ab\n", while 4 run on to the end. A '\n' is always found, as `end` follows one.
    if (cut < w->end) cut = static_cast<const char*>(memchr(cut - 1, '\n', static_cast<size_t>(w->end - cut + 1))) + 1;
    p.end = cut;
    w->next = cut;
    ++w->taken;
    // Copied under the lock, because the calling thread may replace `start` between pieces.
    p.scan = w->start;
    guard.unlock();

    p.deferred.clear();
    p.scan.deferred = &p.deferred;
    p.lines = 0;
    // Dropped: its line numbers count from the piece's start. The calling thread's second scan
    // reports the error with the part's numbers.
    std::string fault;
    p.scanned = scanLines(p.data, p.end, *w->request, &p.scan, &p.lines, &fault);

    guard.lock();
    p.ready = true;
    w->changed.notify_all();
  }
}

}  // namespace

bool scanPartInPieces(const MappedFile& file, const ScanRequest& request, const Pieces& pieces,
                      Scan* scan, std::string* error) {
  if (pieces.threads <= 1 || request.hasFrom || request.hasTo) return scanPart(file, request, scan, error);
  // Counted only past the early return, since scanPart counts the part itself.
  ++scan->parts;
  PartLines lines;
  if (!partLinesOf(file, &lines, error)) return false;
  const size_t pieceBytes = std::max<size_t>(pieces.pieceBytes, 1);
  const char* head = lines.data + std::min(pieceBytes, static_cast<size_t>(lines.end - lines.data));
  if (head < lines.end) head = static_cast<const char*>(memchr(head - 1, '\n', static_cast<size_t>(lines.end - head + 1))) + 1;
  if (!scanLines(lines.data, head, request, scan, &lines.lineNo, error)) return false;

  Work w{};
  w.request = &request;
  beginPiece(*scan, &w.start);
  w.end = lines.end;
  w.pieceBytes = pieceBytes;
  w.slots.resize(2 * static_cast<size_t>(pieces.threads));
  w.next = head;
  w.taken = w.joined = 0;
  w.stop = false;
  std::vector<std::thread> threads;
  for (int t = 0; t < pieces.threads && head < lines.end; ++t) {
    try {
      threads.emplace_back(scanPieces, &w);
    } catch (const std::system_error&) {  // no more threads to be had: those begun do it
      break;
    }
  }
  // Also reached when the head took all the lines; the scan below then gets an empty range.
  if (threads.empty()) {
    if (!scanLines(head, lines.end, request, scan, &lines.lineNo, error)) return false;
    cutOffLine(lines.end, lines.limit, lines.lineNo, scan);
    return true;
  }

  bool scanned = true;
  std::unique_lock<std::mutex> guard(w.lock);
  for (uint64_t k = 0; scanned; ++k) {
    // Piece k is either taken and awaited, or not taken; the latter ends the loop only when no
    // bytes are left to take.
    w.changed.wait(guard, [&] { return k < w.taken ? w.slots[k % w.slots.size()].ready : w.next == w.end; });
    if (k >= w.taken) break;  // every piece joined
    Piece& p = w.slots[k % w.slots.size()];
    guard.unlock();
    if (p.scanned && pieceJoins(*scan, p.scan, p.data, p.end)) {
      scanned = joinPiece(request, scan, &p.scan, p.end, lines.lineNo, error);
      lines.lineNo += p.lines;
    } else {
      scanned = scanLines(p.data, p.end, request, scan, &lines.lineNo, error);
    }
    guard.lock();
    // Cleared before the lock is released with `joined` raised, or the slot's next piece could
    // look ready too early.
    p.ready = false;
    ++w.joined;
    // A channel begun: the pieces taken from now on know it, and join.
    bool begun = false;
    for (int c = 0; c < RecordingChannels; ++c) {
      begun |= scan->channel[c].values != 0 && !w.start.channel[c].continued;
    }
    if (begun) beginPiece(*scan, &w.start);
    if (!scanned) w.stop = true;
    w.changed.notify_all();
  }
  // Workers need the lock to finish their current piece, so joining them while holding it would
  // deadlock. They must end before `w`, a local, goes away.
  guard.unlock();
  for (std::thread& t : threads) t.join();
  if (!scanned) return false;
  cutOffLine(lines.end, lines.limit, lines.lineNo, scan);
  return true;
}

Pieces piecesFromEnvironment() {
  Pieces pieces{1, DefaultPieceBytes};
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) pieces.threads = CPU_COUNT(&cpus);
  const char* threads = getenv("QOR_PLOT_RECORDING_THREADS");
  const char* bytes = getenv("QOR_PLOT_RECORDING_PIECE_BYTES");
  if (threads != nullptr && *threads != '\0') pieces.threads = atoi(threads);
  const unsigned long long given = bytes == nullptr ? 0 : strtoull(bytes, nullptr, 10);
  if (given != 0) pieces.pieceBytes = static_cast<size_t>(given);
  // Text that is no number gives 0 from atoi and so 1 thread; 200 becomes 64.
  pieces.threads = std::max(1, std::min(pieces.threads, MostThreads));
  return pieces;
}
