// Linux development build only, given to every one of its sources (-include, dll32/so.cmake):
// binds the C library functions it calls to their oldest versions, so that a library built
// against Debian 12's C library loads on any older one of its architecture too (threads moved
// into libc.so.6 in 2.34 and gave these functions new default versions there; the old ones
// are the same functions). On those older systems the threads live in libpthread.so.0 and, on
// x86-64 before 2.17, the clocks in librt.so.1: so.cmake makes both needed, and the loader
// finds each function by name and version in whichever of them holds it.
// The condition variables keep the versions that take a clock (x86-64: 2.3.2, 2.3.3); the
// older ones are another ABI and refuse the monotonic clock. The contract
// (tests/contract/check_library.py) names the newest version that may remain.
#pragma once

// stat became a function of its own in 2.33; before, the headers' inline stat called __xstat
// with the version of struct stat (x86-64: 1, AArch64: 0), which every later C library keeps.
// A function-like macro: `struct stat` stays the type.
#include <sys/stat.h>
extern "C" int __xstat(int version, const char* path, struct stat* status);
#if defined(__x86_64__)
#define stat(path, status) __xstat(1, path, status)
#elif defined(__aarch64__)
#define stat(path, status) __xstat(0, path, status)
#endif

#if defined(__x86_64__)
__asm__(".symver memcpy,memcpy@GLIBC_2.2.5");
__asm__(".symver __xstat,__xstat@GLIBC_2.2.5");
__asm__(".symver clock_gettime,clock_gettime@GLIBC_2.2.5");
__asm__(".symver clock_nanosleep,clock_nanosleep@GLIBC_2.2.5");
__asm__(".symver pthread_create,pthread_create@GLIBC_2.2.5");
__asm__(".symver pthread_join,pthread_join@GLIBC_2.2.5");
__asm__(".symver pthread_mutex_trylock,pthread_mutex_trylock@GLIBC_2.2.5");
__asm__(".symver pthread_condattr_setclock,pthread_condattr_setclock@GLIBC_2.3.3");
__asm__(".symver sem_init,sem_init@GLIBC_2.2.5");
__asm__(".symver sem_destroy,sem_destroy@GLIBC_2.2.5");
__asm__(".symver sem_wait,sem_wait@GLIBC_2.2.5");
__asm__(".symver sem_post,sem_post@GLIBC_2.2.5");
#elif defined(__aarch64__)
__asm__(".symver pthread_create,pthread_create@GLIBC_2.17");
__asm__(".symver __xstat,__xstat@GLIBC_2.17");
__asm__(".symver pthread_join,pthread_join@GLIBC_2.17");
__asm__(".symver pthread_mutex_trylock,pthread_mutex_trylock@GLIBC_2.17");
__asm__(".symver pthread_condattr_setclock,pthread_condattr_setclock@GLIBC_2.17");
__asm__(".symver sem_init,sem_init@GLIBC_2.17");
__asm__(".symver sem_destroy,sem_destroy@GLIBC_2.17");
__asm__(".symver sem_wait,sem_wait@GLIBC_2.17");
__asm__(".symver sem_post,sem_post@GLIBC_2.17");
#else
#error "the Linux development build is for x86-64 and AArch64"
#endif
