/*
 * Maps a regular file for reading and gives the mapping back. mapFile empties the result before it
 * tries anything, so unmapFile does nothing after a failure or for an empty file.
 */
#include "mapped_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

bool mapFile(const char* path, MappedFile* file, std::string* error) {
  *file = MappedFile{nullptr, 0};
  const int fd = open(path, O_RDONLY);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *error = std::strerror(errno);
    // The reason is copied first, because close may change errno.
    close(fd);
    return false;
  }
  // Opening a folder for reading succeeds, so it has to be turned away here.
  if (!S_ISREG(st.st_mode)) {
    *error = S_ISDIR(st.st_mode) ? "is a folder" : "not a regular file";
    close(fd);
    return false;
  }
  // mmap refuses a length of zero; an empty file is a success with null data.
  if (st.st_size > 0) {
    void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
      *error = std::strerror(errno);
      close(fd);
      return false;
    }
    // One front-to-back pass: let the kernel read ahead.
    madvise(p, static_cast<size_t>(st.st_size), MADV_SEQUENTIAL);
    madvise(p, static_cast<size_t>(st.st_size), MADV_WILLNEED);
    *file = MappedFile{static_cast<const char*>(p), static_cast<size_t>(st.st_size)};
  }
  // The mapping stays valid without the descriptor.
  close(fd);
  return true;
}

void unmapFile(MappedFile* file) {
  if (file->data != nullptr) munmap(const_cast<char*>(file->data), file->size);
  *file = MappedFile{nullptr, 0};
}
