#include "mapped_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the SIGBUS handler needs, set before it is installed.
struct ShrinkWatch {
  const char* start;
  size_t size;
  std::string line;
  int status;
  struct sigaction previous;
  bool installed;
};
ShrinkWatch watch;

// Runs on the thread whose read faulted. Only async-signal-safe calls: write, _exit. A fault
// outside the mapping is not ours: with the default action back, the read faults again and
// ends the program as it would have.
void onBusError(int, siginfo_t* info, void*) {
  const char* at = static_cast<const char*>(info->si_addr);
  if (at >= watch.start && at < watch.start + watch.size) {
    ssize_t written = write(STDERR_FILENO, watch.line.data(), watch.line.size());
    (void)written;
    _exit(watch.status);
  }
  signal(SIGBUS, SIG_DFL);
}

}  // namespace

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

void exitIfShrinking(const MappedFile& file, const std::string& line, int status) {
  if (file.data == nullptr) return;
  watch.start = file.data;
  watch.size = file.size;
  watch.line = line;
  watch.status = status;
  struct sigaction action{};
  action.sa_sigaction = onBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  watch.installed = sigaction(SIGBUS, &action, &watch.previous) == 0;
}

void unmapFile(MappedFile* file) {
  if (watch.installed && watch.start == file->data) {
    sigaction(SIGBUS, &watch.previous, nullptr);
    watch.installed = false;
  }
  if (file->data != nullptr) munmap(const_cast<char*>(file->data), file->size);
  *file = MappedFile{nullptr, 0};
}
