// Preloaded into the JVM that runs a Linux host support library's tests (x86-64, i386, armel,
// armhf, arm64): stands in for the file systems, the port permission and, on 32-bit ARM, the
// ports that cannot exist on a test machine, and leaves everything else to the C library so
// the JVM itself keeps working. (The arm64 library has no port I/O to call; its ioperm here
// only shows that nothing calls it.)
//
// statfs: only paths under /qor-fake/ are faked.
//   /qor-fake/<blocks>/<bavail>/<bsize>[/anything]  succeeds with these counts (f_bfree is
//                                                   set to <blocks>, so it never equals bavail)
//   /qor-fake/fail[/anything]                       fails with ENOENT
// Counts that do not fit the caller's struct statfs fail with EOVERFLOW, as the kernel does
// for the plain 32-bit call.
//
// With QOR_FAKE_DIR set, every faked statfs writes its path bytes to $QOR_FAKE_DIR/statfs-path,
// and ioperm is never passed on: it writes "<from> <num> <turn_on>" (unsigned decimal) to
// $QOR_FAKE_DIR/ioperm-args and returns the integer in $QOR_FAKE_DIR/ioperm-result (-1 when
// that file is missing).
//
// ARM only (x86 builds execute the port instructions themselves): inb and outb of a marked
// port, one for which $QOR_FAKE_DIR/port-<port in lower-case hex> exists, read its first byte
// (0 when it is empty) and replace its content with the byte written. Other ports go on to
// the C library.
//
// Threads: called on whichever thread makes the call; the tests make one call at a time.

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

const char kFakePrefix[] = "/qor-fake/";

bool fakeFilePath(const char* name, char* out, size_t size) {
  const char* dir = getenv("QOR_FAKE_DIR");
  if (dir == nullptr) return false;
  int n = snprintf(out, size, "%s/%s", dir, name);
  return n > 0 && static_cast<size_t>(n) < size;
}

void recordFile(const char* name, const char* bytes, size_t length) {
  char path[PATH_MAX];
  if (!fakeFilePath(name, path, sizeof path)) return;
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  while (length > 0) {
    ssize_t n = write(fd, bytes, length);
    if (n <= 0) break;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  close(fd);
}

// Reads into `out`; the byte count, or -1 when the file cannot be opened.
ssize_t readFile(const char* name, char* out, size_t size) {
  char path[PATH_MAX];
  if (!fakeFilePath(name, path, sizeof path)) return -1;
  int fd = open(path, O_RDONLY);
  if (fd < 0) return -1;
  ssize_t n = read(fd, out, size);
  close(fd);
  return n;
}

int chosenIopermResult() {
  char text[32] = {};
  ssize_t n = readFile("ioperm-result", text, sizeof text - 1);
  return n > 0 ? static_cast<int>(strtol(text, nullptr, 0)) : -1;
}

// Narrows a requested count into the caller's field; false when it does not fit.
template <typename Field>
bool fits(unsigned long long value, Field& field) {
  field = static_cast<Field>(value);
  return static_cast<unsigned long long>(field) == value;
}

int failWith(int error) {
  errno = error;
  return -1;
}

int fakeStatfs(const char* path, struct statfs* buf) {
  recordFile("statfs-path", path, strlen(path));
  const char* fields = path + sizeof kFakePrefix - 1;
  if (strncmp(fields, "fail", 4) == 0) return failWith(ENOENT);
  char* end;
  unsigned long long blocks = strtoull(fields, &end, 0);
  if (*end != '/') return failWith(EINVAL);
  unsigned long long bavail = strtoull(end + 1, &end, 0);
  if (*end != '/') return failWith(EINVAL);
  long long bsize = strtoll(end + 1, &end, 0);
  if (*end != '/' && *end != '\0') return failWith(EINVAL);

  memset(buf, 0, sizeof *buf);
  buf->f_type = 0x51524f46;  // "FORQ"
  buf->f_namelen = 255;
  buf->f_bsize = static_cast<decltype(buf->f_bsize)>(bsize);
  buf->f_frsize = buf->f_bsize;
  if (buf->f_bsize != bsize || !fits(blocks, buf->f_blocks) || !fits(blocks, buf->f_bfree) ||
      !fits(bavail, buf->f_bavail))
    return failWith(EOVERFLOW);
  return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int statfs(const char* path, struct statfs* buf) {
  if (path != nullptr && strncmp(path, kFakePrefix, sizeof kFakePrefix - 1) == 0)
    return fakeStatfs(path, buf);
  using Real = int (*)(const char*, struct statfs*);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "statfs"));
  return real(path, buf);
}

extern "C" __attribute__((visibility("default"))) int ioperm(unsigned long from, unsigned long num,
                                                              int turnOn) {
  if (getenv("QOR_FAKE_DIR") == nullptr) {
    using Real = int (*)(unsigned long, unsigned long, int);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "ioperm"));
    return real(from, num, turnOn);
  }
  char text[96];
  int n = snprintf(text, sizeof text, "%lu %lu %d", from, num, turnOn);
  recordFile("ioperm-args", text, static_cast<size_t>(n));
  return chosenIopermResult();
}

#if defined(__arm__)
// ---- ARM: port reads and writes are C library calls ---------------------------------------
// The C library keeps them as compatibility symbols only, which dlsym does not return.
namespace {
void* realPortCall(const char* name) { return dlvsym(RTLD_NEXT, name, "GLIBC_2.4"); }

bool markedPort(unsigned long port, char* name, size_t size) {
  snprintf(name, size, "port-%lx", port);
  char path[PATH_MAX];
  return fakeFilePath(name, path, sizeof path) && access(path, F_OK) == 0;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) unsigned char inb(unsigned long port) {
  char name[32];
  if (!markedPort(port, name, sizeof name)) {
    using Real = unsigned char (*)(unsigned long);
    return reinterpret_cast<Real>(realPortCall("inb"))(port);
  }
  char byte = 0;
  readFile(name, &byte, 1);
  return static_cast<unsigned char>(byte);
}

extern "C" __attribute__((visibility("default"))) void outb(unsigned char value, unsigned long port) {
  char name[32];
  if (!markedPort(port, name, sizeof name)) {
    using Real = void (*)(unsigned char, unsigned long);
    reinterpret_cast<Real>(realPortCall("outb"))(value, port);
    return;
  }
  recordFile(name, reinterpret_cast<const char*>(&value), 1);
}
#endif
