// The parts of a run the library wrote in parts (QOR_OMEGAPIO_RECORD, each part a file of its
// own beside the name given), found from any one of them: what plot-recording --run reads as
// one recording.
#pragma once
#include <string>
#include <vector>

// The files of the run `recording` is a part of, in order: the kept parts beside it, then the
// part under the name given when it belongs to that run. Just `recording` for a file that
// names no run (no #part line).
std::vector<std::string> runParts(const std::string& recording);
