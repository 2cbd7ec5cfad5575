// Preloaded into plot-recording: makes its recording shrink at the one moment that shows the
// fault every time, just after the file is mapped and before anything of it is read.
//   QOR_SHRINK_FILE=<path> QOR_SHRINK_TO=<bytes>   the file, and the size it is cut to
// The first mmap of that file (same device and inode) truncates it once mapped. Other
// mappings pass through untouched.
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  using Mmap = void* (*)(void*, size_t, int, int, int, off_t);
  static Mmap real = reinterpret_cast<Mmap>(dlsym(RTLD_NEXT, "mmap"));
  static bool done = false;
  void* mapped = real(address, length, protection, flags, fd, offset);
  const char* path = getenv("QOR_SHRINK_FILE");
  const char* to = getenv("QOR_SHRINK_TO");
  struct stat target, mappedFile;
  if (!done && mapped != MAP_FAILED && fd >= 0 && path != nullptr && to != nullptr &&
      stat(path, &target) == 0 && fstat(fd, &mappedFile) == 0 &&
      target.st_dev == mappedFile.st_dev && target.st_ino == mappedFile.st_ino) {
    done = true;
    if (truncate(path, strtoll(to, nullptr, 10)) != 0) _exit(99);
  }
  return mapped;
}
