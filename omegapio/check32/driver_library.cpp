/*
 * Finds the driver DLL, loads it, binds its functions by ordinal and prints what went wrong at the
 * step that fails. loadDriver runs the steps: findDriver picks the path, printVersion reads the
 * version resource without running the file, and LoadLibraryA loads that same path; when Windows
 * refuses a real image, printWindowsError and printDriverImports give the details. The addresses
 * land in bound, and the extern "C" functions at the end call through it, so none of them may be
 * called before loadDriver has returned CheckOk. The module stays loaded, as bound points into it.
 */
#include "driver_library.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "driver_imports.h"
#include "pioda.h"

namespace {

constexpr const char* DriverFileName = "PIODA.dll";

struct DriverFunction {
  uint16_t ordinal;
  const char* name;
};

// The nine functions as the library imports them (engine/pioda.def), in its order.
enum DriverIndex {
// The enum and the table below expand the same list, so an index means the same function in
// driverFunctions and in bound.
#define PIODA_FUNCTION(ordinal, name) name##Index,
#include "pioda_functions.inc"
#undef PIODA_FUNCTION
  DriverFunctionCount
};
const DriverFunction driverFunctions[] = {
#define PIODA_FUNCTION(ordinal, name) {ordinal, #name},
#include "pioda_functions.inc"
#undef PIODA_FUNCTION
};
static_assert(DriverFunctionCount == 9, "the library imports nine driver functions");
FARPROC bound[DriverFunctionCount];

bool isFile(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Looks in `folder`; prints the outcome. True, with `path` set, when the file is there.
bool lookIn(const char* folder, const char* why, char* path, size_t size) {
  // An empty PATH entry, as between two semicolons, is passed over without a printed line.
  if (folder[0] == '\0') return false;
  const size_t length = std::strlen(folder);
  const bool ends = length > 0 && (folder[length - 1] == '\\' || folder[length - 1] == '/');
  const char* separator = ends ? "" : "\\";
  std::snprintf(path, size, "%s%s%s", folder, separator, DriverFileName);
  const bool found = isFile(path);
  std::printf("  %s (%s): %s\n", folder, why, found ? "found" : "not there");
  return found;
}

// Where LoadLibrary looks for a DLL given by name, in its order: this program's folder, the
// system folder, the Windows folder, the current folder, then PATH.
bool findDriver(char* path, size_t size) {
  std::printf("%s: looked for where Windows looks for it:\n", DriverFileName);
  char folder[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, folder, sizeof folder);
  if (length > 0 && length < sizeof folder) {
    char* slash = std::strrchr(folder, '\\');
    if (slash != nullptr) *slash = '\0';
    if (lookIn(folder, "this program's folder", path, size)) return true;
  }
  // These calls return 0 on failure and the size they need when the buffer is too small; either
  // way the folder is left out.
  const auto had = [&](DWORD got) { return got > 0 && got < sizeof folder; };
  if (had(GetSystemDirectoryA(folder, sizeof folder)) &&
      lookIn(folder, "system folder", path, size)) {
    return true;
  }
  if (had(GetWindowsDirectoryA(folder, sizeof folder)) &&
      lookIn(folder, "Windows folder", path, size)) {
    return true;
  }
  if (had(GetCurrentDirectoryA(sizeof folder, folder)) &&
      lookIn(folder, "current folder", path, size)) {
    return true;
  }
  // Static, to keep 32 KB off the stack; two threads must therefore not run findDriver at once.
  static char pathVariable[32768];
  length = GetEnvironmentVariableA("PATH", pathVariable, sizeof pathVariable);
  if (length > 0 && length < sizeof pathVariable) {
    for (char* part = pathVariable; part != nullptr;) {
      char* next = std::strchr(part, ';');
      // Cuts PATH in place: C:\A;;D:\B gives C:\A, an empty part and D:\B. The last part leaves
      // next null, which ends the loop.
      if (next != nullptr) *next++ = '\0';
      if (lookIn(part, "PATH", path, size)) return true;
      part = next;
    }
  }
  return false;
}

// The version resource, read as data: also for a file whose own imports cannot be had.
// Each node: length, value length, type (1: text), UTF-16 key, value, children, 32-bit aligned.
struct VersionNode {
  const uint8_t* start;
  uint16_t length;
  uint16_t valueLength;
  uint16_t type;
  const wchar_t* key;
  const uint8_t* value;
  const uint8_t* children;
};

// Rounds up to a multiple of 4: 30 becomes 32, and 32 stays.
size_t align4(size_t offset) { return (offset + 3) & ~static_cast<size_t>(3); }

// Fills node from the bytes at start and refuses a node that runs past end. A length under 6 is
// refused too, so each accepted node moves the callers' loops on by at least 8 bytes. Offsets are
// aligned from the node's start: with the key FileVersion, 6 + 22 + 2 = 30, so the value begins at
// 32.
bool readNode(const uint8_t* start, const uint8_t* end, VersionNode* node) {
  if (end - start < 6) return false;
  std::memcpy(&node->length, start, 2);
  std::memcpy(&node->valueLength, start + 2, 2);
  std::memcpy(&node->type, start + 4, 2);
  if (node->length < 6 || node->length > end - start) return false;
  const uint8_t* nodeEnd = start + node->length;
  node->start = start;
  node->key = reinterpret_cast<const wchar_t*>(start + 6);
  const uint8_t* p = start + 6;
  while (p + 2 <= nodeEnd && (p[0] != 0 || p[1] != 0)) p += 2;
  if (p + 2 > nodeEnd) return false;
  p = start + align4(p + 2 - start);
  node->value = p;
  // Text counts its value in 16-bit characters, other types in bytes: a valueLength of 8 is 16
  // bytes for text.
  const size_t valueBytes = node->type == 1 ? node->valueLength * 2u : node->valueLength;
  if (p + valueBytes > nodeEnd) return false;
  // May point past the node's end when there are no children; the callers' loops test for that
  // before reading.
  node->children = start + align4(p + valueBytes - start);
  return true;
}

// Compares the low byte of each character and wants the high byte 0, so key must be ASCII.
// readNode has found the terminator and the first difference ends the loop, so the reads stay
// inside the node.
bool keyIs(const VersionNode& node, const char* key) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(node.key);
  for (; *key != '\0'; ++key, p += 2) {
    if (p[0] != static_cast<uint8_t>(*key) || p[1] != 0) return false;
  }
  return p[0] == 0 && p[1] == 0;
}

void printText(const char* label, const VersionNode& node) {
  if (node.type != 1 || node.valueLength == 0) return;
  char text[256];
  // One byte is kept back for the terminator. Text that does not fit makes the call return 0, and
  // then nothing is printed.
  const int bytes = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(node.value),
                                        node.valueLength, text, sizeof text - 1, nullptr, nullptr);
  text[bytes > 0 ? bytes : 0] = '\0';
  if (text[0] != '\0') std::printf("  %s: %s\n", label, text);
}

// Walks two levels: the children of StringFileInfo are tables, and the children of a table are the
// texts. With several tables, a wanted name can print once for each.
void printStrings(const uint8_t* start, const uint8_t* end) {
  static const char* const wanted[] = {"CompanyName", "FileDescription", "FileVersion",
                                       "ProductName"};
  VersionNode table;
  for (const uint8_t* t = start; t < end && readNode(t, end, &table); t += align4(table.length)) {
    const uint8_t* tableEnd = table.start + table.length;
    VersionNode text;
    for (const uint8_t* s = table.children; s < tableEnd && readNode(s, tableEnd, &text);
         s += align4(text.length)) {
      for (const char* name : wanted) {
        if (keyIs(text, name)) printText(name, text);
      }
    }
  }
}

void printVersion(const char* path) {
  // Mapped as data, the file needs none of its imports and runs no code, and a 64-bit file can be
  // read too.
  HMODULE data = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  HRSRC found = data == nullptr ? nullptr : FindResourceA(data, MAKEINTRESOURCEA(1), RT_VERSION);
  HGLOBAL loaded = found == nullptr ? nullptr : LoadResource(data, found);
  const uint8_t* bytes =
      loaded == nullptr ? nullptr : static_cast<const uint8_t*>(LockResource(loaded));
  VersionNode root;
  const uint8_t* end = bytes == nullptr ? nullptr : bytes + SizeofResource(data, found);
  // 52 is 13 * 4, the bytes copied into fixed below; a shorter value would be read past its end.
  if (bytes == nullptr || !readNode(bytes, end, &root) || root.valueLength < 52) {
    std::printf("%s: no version resource\n", DriverFileName);
  } else {
    uint32_t fixed[13];  // VS_FIXEDFILEINFO
    std::memcpy(fixed, root.value, sizeof fixed);
    // Each version word holds two numbers, the high half first: 0x00010002 prints as 1.2.
    if (fixed[0] == 0xFEEF04BD) {
      std::printf("%s: file version %u.%u.%u.%u\n", DriverFileName, fixed[2] >> 16,
                  fixed[2] & 0xFFFF, fixed[3] >> 16, fixed[3] & 0xFFFF);
    }
    const uint8_t* rootEnd = root.start + root.length;
    VersionNode child;
    for (const uint8_t* c = root.children; c < rootEnd && readNode(c, rootEnd, &child);
         c += align4(child.length)) {
      if (keyIs(child, "StringFileInfo")) printStrings(child.children, child.start + child.length);
    }
  }
  // Only now: bytes and the nodes read from it point into this mapping.
  if (data != nullptr) FreeLibrary(data);
}

// text stays empty when Windows has no message for the error, and the number then stands alone.
// The message is taken without inserts because no arguments are passed for placeholders such as
// %1.
void printWindowsError(DWORD error) {
  char text[512] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                 text, sizeof text, nullptr);
  for (size_t n = std::strlen(text); n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r'); --n) {
    text[n - 1] = '\0';
  }
  std::printf("  Windows error %lu%s%s\n", static_cast<unsigned long>(error), text[0] ? ": " : "",
              text);
}

}  // namespace

CheckStatus loadDriver() {
  char path[MAX_PATH + 32];
  if (!findDriver(path, sizeof path)) {
    std::printf("%s: not found. Install the board maker's driver, or put its %s beside this"
                " program.\n", DriverFileName, DriverFileName);
    return CheckDriverNotFound;
  }
  std::printf("%s: %s\n", DriverFileName, path);
  printVersion(path);
  // No dialog box for a DLL that the driver needs and Windows cannot find.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE driver = LoadLibraryA(path);
  if (driver == nullptr) {
    // Read at once: a later Windows call, even one inside printf, may change it.
    const DWORD error = GetLastError();
    if (error == ERROR_MOD_NOT_FOUND) {
      std::printf("%s: found, but it does not load: a DLL it needs is missing\n", DriverFileName);
    } else if (error == ERROR_BAD_EXE_FORMAT && !isWindowsImage(path)) {
      // Nothing more to tell: its imports cannot be read, and Windows' text is a template.
      std::printf("%s: found, but it does not load: the file is not a Windows DLL\n",
                  DriverFileName);
      return CheckDriverNotLoaded;
    } else if (error == ERROR_BAD_EXE_FORMAT) {
      std::printf("%s: found, but it does not load: not a 32-bit Windows DLL (a 64-bit driver?)\n",
                  DriverFileName);
    } else {
      std::printf("%s: found, but it does not load\n", DriverFileName);
    }
    printWindowsError(error);
    printDriverImports(path);
    return CheckDriverNotLoaded;
  }
  // The loop goes on after a missing function, so one run names all that are missing.
  bool complete = true;
  for (int i = 0; i < DriverFunctionCount; ++i) {
    bound[i] = GetProcAddress(driver, MAKEINTRESOURCEA(driverFunctions[i].ordinal));
    if (bound[i] == nullptr) {
      std::printf("%s: has no function at ordinal %u (%s)\n", DriverFileName,
                  driverFunctions[i].ordinal, driverFunctions[i].name);
      complete = false;
    }
  }
  if (!complete) return CheckDriverIncomplete;
  std::printf("%s: loaded, its nine functions found by ordinal\n", DriverFileName);
  return CheckOk;
}

// The driver's functions for this program, by the names the engine calls them: each calls
// the address bound for it, as the type pioda.h declares.
#define BOUND(name) \
  reinterpret_cast<decltype(&name)>(reinterpret_cast<void*>(bound[name##Index]))

extern "C" {

// The macro takes the signature and calling convention from pioda.h, so a change to a declaration
// there changes the call made here.
uint16_t PIODA_API PIODA_DriverInit() { return BOUND(PIODA_DriverInit)(); }

uint16_t PIODA_API pioDriverClose() { return BOUND(pioDriverClose)(); }

uint16_t PIODA_API PIODA_SearchCard(uint16_t* boardCount, uint32_t cardId) {
  return BOUND(PIODA_SearchCard)(boardCount, cardId);
}

uint16_t PIODA_API PIODA_GetConfigAddressSpace(uint16_t boardNumber, uint32_t* ioBase,
                                               uint32_t* c1, uint32_t* c2, uint32_t* c3,
                                               uint32_t* c4, uint32_t* c5, uint32_t* c6) {
  return BOUND(PIODA_GetConfigAddressSpace)(boardNumber, ioBase, c1, c2, c3, c4, c5, c6);
}

uint16_t PIODA_API pioReadPortByte(uint32_t port) { return BOUND(pioReadPortByte)(port); }

uint16_t PIODA_API PIODA_IntInstall(uint16_t boardNumber, PlatformEvent* event,
                                    uint16_t interruptSource, uint16_t interruptActiveMode) {
  return BOUND(PIODA_IntInstall)(boardNumber, event, interruptSource, interruptActiveMode);
}

uint16_t PIODA_API pioInterruptRemove() { return BOUND(pioInterruptRemove)(); }

uint16_t PIODA_API pioSetTimerCounter(uint16_t boardNumber, uint16_t counter, uint16_t control,
                                      uint16_t count) {
  return BOUND(pioSetTimerCounter)(boardNumber, counter, control, count);
}

uint16_t PIODA_API pioWriteChannel(uint16_t boardNumber, uint16_t channel, float value) {
  return BOUND(pioWriteChannel)(boardNumber, channel, value);
}

}  // extern "C"
