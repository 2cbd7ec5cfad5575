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
