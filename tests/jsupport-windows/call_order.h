// The order in which the fakes were called during one native call, one letter per call:
// G GetStringUTFChars, R ReleaseStringUTFChars, N NewStringUTF, D GetDiskFreeSpaceExA,
// T SetSystemTime, B Netbios.
#pragma once

#include <cstring>

struct CallOrder {
  char letters[128];
  unsigned count;
};

inline CallOrder callOrder;

inline void clearCallOrder() {
  callOrder.count = 0;
  callOrder.letters[0] = '\0';
}

inline void noteCall(char letter) {
  if (callOrder.count + 1 < sizeof callOrder.letters) {
    callOrder.letters[callOrder.count++] = letter;
    callOrder.letters[callOrder.count] = '\0';
  }
}

inline bool callOrderIs(const char* expected) { return std::strcmp(callOrder.letters, expected) == 0; }
