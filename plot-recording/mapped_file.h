// A whole file mapped read-only into memory: the reader's one pass reads it in place.
#pragma once
#include <cstddef>
#include <string>

struct MappedFile {
  const char* data;  // nullptr for an empty file
  size_t size;
};

// False with `error` set (the reason, without the file's name) when the file cannot be read.
bool mapFile(const char* path, MappedFile* file, std::string* error);
void unmapFile(MappedFile* file);

// A file that shrinks while mapped (a new run truncating the recording) has no pages left past
// its new end, and a read there raises SIGBUS instead of failing where it could be answered.
// From this call until unmapFile, such a read prints `line` (one line, with its end) on
// standard error and ends the program with `status`. Main thread, once per mapping.
void exitIfShrinking(const MappedFile& file, const std::string& line, int status);
