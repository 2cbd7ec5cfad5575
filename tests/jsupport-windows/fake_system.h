// Stand-ins for the three system calls of the host support library. Each records what it
// was given and answers as the running case has set up.
#pragma once

#include <windows.h>
#include <nb30.h>

struct FakeDisk {
  BOOL result;
  ULONGLONG availableToCaller, totalBytes, totalFree;  // written even when result is FALSE
  int calls;
  const char* pathPointer;
  char path[256];          // the bytes of the path, up to its NUL
  bool allOutputsGiven;    // all three count pointers non-null
};

struct FakeClock {
  BOOL result;
  int calls;
  SYSTEMTIME received;
};

struct FakeNetbios {
  UCHAR resetCode[256];       // per adapter number: 0 accepts the reset, else refuses with it
  UCHAR statusCode;           // return code of every adapter status command
  UCHAR address[256][6];      // what each adapter reports on a successful status command
  int calls;
  NCB received[64];           // each control block as it arrived, before the fake wrote to it
};

inline FakeDisk diskFake;
inline FakeClock clockFake;
inline FakeNetbios netbiosFake;

// Clears every record; disk and clock succeed, every adapter refuses the reset.
void resetFakeSystem();

BOOL WINAPI fakeGetDiskFreeSpaceExA(LPCSTR path, PULARGE_INTEGER availableToCaller,
                                    PULARGE_INTEGER totalBytes, PULARGE_INTEGER totalFree);
BOOL WINAPI fakeSetSystemTime(const SYSTEMTIME* time);
UCHAR APIENTRY fakeNetbios(PNCB ncb);
