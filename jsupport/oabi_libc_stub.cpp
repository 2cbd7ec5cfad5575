// Link-time stand-in for the old-ABI C library, whose real one does not exist on the build
// machine: it gives libqorjsupport-OABI.so its DT_NEEDED libc.so.6 and resolves the calls
// the library makes. Never shipped and never run; the target's own C library serves them.
struct statfs;

extern "C" {
int statfs(const char*, struct statfs*) { return -1; }
int ioperm(unsigned long, unsigned long, int) { return -1; }
unsigned char inb(unsigned long) { return 0; }
void outb(unsigned char, unsigned long) {}
}
