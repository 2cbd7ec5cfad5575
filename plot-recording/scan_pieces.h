// The one pass over a part on several threads, for the whole recording (no time window): the
// part's lines cut into pieces at line starts, each piece scanned on a thread of its own as if
// the pass began there, and joined in order on the calling thread to the pass so far (what a
// piece cannot tell alone, the join completes: the gap and the hold across its start, the 1 s
// window it begins in, the library's lines). A piece the join cannot take (it found a fault, it
// began a channel an earlier piece played, its times begin before the pass's last) is scanned
// again in order by the calling thread, so the result is that of scanPart, to the error. The
// first piece is scanned in order, so the pieces after it know the channels that play.
#pragma once
#include <cstddef>
#include <string>

#include "scan.h"

struct Pieces {
  int threads;       // 1: scanPart itself
  size_t pieceBytes;
};

// At most 2 * threads pieces are held at once: memory stays bounded whatever the part's size.
bool scanPartInPieces(const MappedFile& file, const ScanRequest& request, const Pieces& pieces,
                      Scan* scan, std::string* error);
// The pieces from the environment: QOR_PLOT_RECORDING_THREADS (default: the processors this
// process may run on; 1: in order) and QOR_PLOT_RECORDING_PIECE_BYTES (default 32 MiB).
Pieces piecesFromEnvironment();
