// Drives the real qorjsupport DLL of this architecture under wine: binds its natives by
// their exported names, points its imports of GetDiskFreeSpaceExA, SetSystemTime and
// Netbios at fakes, and runs every case group.
//
// Usage: jsupport-windows-harness.exe <path of the DLL>

#include <cstdio>

#include <windows.h>

#include "checks.h"
#include "fake_jni.h"
#include "fake_system.h"
#include "import_patch.h"
#include "natives.h"

namespace {

// A null slot of the fake JNI table, or any other fault, ends the run with a line that says so.
LONG WINAPI reportCrash(EXCEPTION_POINTERS* info) {
  check(false, "crashed with exception 0x%08lx at %p",
        static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
        info->ExceptionRecord->ExceptionAddress);
  finishChecks();
  ExitProcess(3);
}

// 32-bit natives are exported under their stdcall-decorated names.
#if defined(_WIN64)
#define NATIVE_NAME(method, argBytes) "Java_qor_jsupport_JSupport_native_1" method
#else
#define NATIVE_NAME(method, argBytes) "_Java_qor_jsupport_JSupport_native_1" method "@" argBytes
#endif

template <typename Fn>
bool bind(HMODULE dll, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
  return check(fn != nullptr, "export %s missing", name);
}

bool bindNatives(HMODULE dll, JSupportNatives& natives) {
  bool ok = bind(dll, NATIVE_NAME("getDiskKBAvailable", "12"), natives.getDiskKBAvailable);
  ok &= bind(dll, NATIVE_NAME("getDiskKBTotal", "12"), natives.getDiskKBTotal);
  ok &= bind(dll, NATIVE_NAME("getMACAddr", "8"), natives.getMACAddr);
  ok &= bind(dll, NATIVE_NAME("setOSTime", "40"), natives.setOSTime);
  if (kWin64) {
    ok &= bind(dll, NATIVE_NAME("isQORHardware", "8"), natives.isQORHardware);
  } else {
    natives.isQORHardware = nullptr;
    check(GetProcAddress(dll, NATIVE_NAME("isQORHardware", "8")) == nullptr &&
              GetProcAddress(dll, "Java_qor_jsupport_JSupport_native_1isQORHardware") == nullptr,
          "32-bit DLL exports isQORHardware");
  }
  return ok;
}

bool replaceImports(HMODULE dll) {
  bool ok = check(patchImport(dll, "KERNEL32.dll", "GetDiskFreeSpaceExA", reinterpret_cast<void*>(fakeGetDiskFreeSpaceExA)) != nullptr,
                  "no import of GetDiskFreeSpaceExA from KERNEL32.dll");
  ok &= check(patchImport(dll, "KERNEL32.dll", "SetSystemTime", reinterpret_cast<void*>(fakeSetSystemTime)) != nullptr,
              "no import of SetSystemTime from KERNEL32.dll");
  ok &= check(patchImport(dll, "NETAPI32.dll", "Netbios", reinterpret_cast<void*>(fakeNetbios)) != nullptr,
              "no import of Netbios from NETAPI32.dll");
  return ok;
}

void runFlagCase(const JSupportNatives& natives) {
  if (natives.isQORHardware == nullptr) return;
  resetFakeJni(CharsMode::NoCopy);
  jboolean flag = natives.isQORHardware(fakeEnv(), fakeClass());
  check(flag == JNI_FALSE, "isQORHardware: got %d, want 0", flag);
}

}  // namespace

int main(int argc, char** argv) {
  SetUnhandledExceptionFilter(reportCrash);
  if (argc != 2) {
    std::printf("usage: %s <qorjsupport DLL>\n", argv[0]);
    return 2;
  }
  HMODULE dll = LoadLibraryA(argv[1]);
  if (!check(dll != nullptr, "cannot load %s (error %lu)", argv[1], GetLastError())) return finishChecks();

  JSupportNatives natives;
  if (!bindNatives(dll, natives) || !replaceImports(dll)) return finishChecks();

  runDiskCases(natives);
  runMacCases(natives);
  runClockCases(natives);
  runFlagCase(natives);
  return finishChecks();
}
