// System clock: the eight arguments reach SetSystemTime as the record's fields, narrowed to
// 16 bits, and its result comes back unchanged.

#include "checks.h"
#include "fake_jni.h"
#include "fake_system.h"
#include "natives.h"

namespace {

struct ClockCase {
  const char* label;
  jint args[8];   // year, month, day of week, day, hour, minute, second, milliseconds
  WORD want[8];   // the record's fields in the same order
  BOOL result;    // what SetSystemTime answers, and so what the native returns
};

const ClockCase kCases[] = {
    {"Tuesday 12 March 2024 14:30:00.250", {2024, 3, 2, 12, 14, 30, 0, 250}, {2024, 3, 2, 12, 14, 30, 0, 250}, 1},
    {"refused", {2024, 3, 2, 12, 14, 30, 0, 250}, {2024, 3, 2, 12, 14, 30, 0, 250}, 0},
    {"nonzero result passed through", {2024, 3, 2, 12, 14, 30, 0, 250}, {2024, 3, 2, 12, 14, 30, 0, 250}, 0x12345678},
    {"negative result passed through", {1999, 12, 5, 31, 23, 59, 59, 999}, {1999, 12, 5, 31, 23, 59, 59, 999}, -7},
    {"year 67560 narrows to 2024", {67560, 3, 2, 12, 14, 30, 0, 250}, {2024, 3, 2, 12, 14, 30, 0, 250}, 1},
    {"-1 narrows to 65535", {-1, -1, -1, -1, -1, -1, -1, -1}, {65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535}, 1},
    {"day of week passed on unchecked", {2024, 3, 6, 12, 14, 30, 0, 250}, {2024, 3, 6, 12, 14, 30, 0, 250}, 1},
};

}  // namespace

void runClockCases(const JSupportNatives& natives) {
  for (const ClockCase& c : kCases) {
    resetFakeJni(CharsMode::NoCopy);
    resetFakeSystem();
    clockFake.result = c.result;
    const jint* a = c.args;
    jint got = natives.setOSTime(fakeEnv(), fakeClass(), a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    check(got == c.result, "clock %s: returned %ld, want %ld", c.label, static_cast<long>(got),
          static_cast<long>(c.result));
    if (!check(clockFake.calls == 1, "clock %s: %d SetSystemTime calls", c.label, clockFake.calls)) continue;
    const SYSTEMTIME& t = clockFake.received;
    const WORD fields[8] = {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
    for (int i = 0; i < 8; ++i) {
      check(fields[i] == c.want[i], "clock %s: field %d is %u, want %u", c.label, i, fields[i], c.want[i]);
    }
  }
}
