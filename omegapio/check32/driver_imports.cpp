/*
 * Reads a DLL's import table straight from its bytes, so it also works on a file that Windows
 * refuses to load. readFile takes the whole file into memory, readHeaders checks the signatures,
 * and printImports follows the table, using fileOffset to turn image addresses into file
 * positions. Header and table fields are read through read16 and read32, which refuse offsets
 * outside the file, so a truncated file ends the walk early. The two public functions own the
 * buffer and free it after the last use.
 */
#include "driver_imports.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// 64 MiB; readFile gives null for a larger file, without allocating.
constexpr long MaxDriverBytes = 64L << 20;

// The bytes are borrowed, not owned. sections and sectionCount stay 0 until printImports fills
// them in its own copy; fileOffset needs both.
struct PeFile {
  const uint8_t* bytes;
  size_t size;
  uint32_t sections;     // offset of the section table
  uint16_t sectionCount;
};

bool read32(const PeFile& pe, size_t offset, uint32_t* value) {
  // Subtracting after the first test cannot wrap, where offset + 4 could.
  if (offset > pe.size || pe.size - offset < 4) return false;
  std::memcpy(value, pe.bytes + offset, 4);
  return true;
}

bool read16(const PeFile& pe, size_t offset, uint16_t* value) {
  if (offset > pe.size || pe.size - offset < 2) return false;
  std::memcpy(value, pe.bytes + offset, 2);
  return true;
}

// File offset of an address relative to the image, through the section that holds it.
bool fileOffset(const PeFile& pe, uint32_t rva, size_t* offset) {
  for (uint16_t i = 0; i < pe.sectionCount; ++i) {
    const size_t header = pe.sections + i * 40u;
    uint32_t virtualSize, address, rawSize, rawOffset;
    if (!read32(pe, header + 8, &virtualSize) || !read32(pe, header + 12, &address) ||
        !read32(pe, header + 16, &rawSize) || !read32(pe, header + 20, &rawOffset)) {
      return false;
    }
    const uint32_t span = virtualSize > rawSize ? virtualSize : rawSize;
    // Past rawSize the section exists only in memory, so there is no file offset. With address
    // 0x2000 and rawOffset 0x600, rva 0x2010 becomes 0x610.
    if (rva >= address && rva - address < span && rva - address < rawSize) {
      *offset = static_cast<size_t>(rawOffset) + (rva - address);
      return *offset < pe.size;
    }
  }
  return false;
}

// The Windows loader resolves these names itself, so a search for such a file can fail with
// nothing missing.
bool isApiSet(const char* name) {
  return _strnicmp(name, "api-ms-", 7) == 0 || _strnicmp(name, "ext-ms-", 7) == 0;
}

bool readHeaders(const PeFile& pe, uint32_t* peOffset, uint16_t* machine,
                 uint16_t* optionalSize, uint16_t* magic) {
  uint32_t signature;
  uint16_t dos;
  // The order of the chain matters: *peOffset is set before it is used. The machine is returned,
  // not judged, so a 64-bit image passes too.
  return read16(pe, 0, &dos) && dos == 0x5A4D && read32(pe, 0x3C, peOffset) &&
         read32(pe, *peOffset, &signature) && signature == 0x00004550 &&
         read16(pe, *peOffset + 4, machine) && read16(pe, *peOffset + 20, optionalSize) &&
         read16(pe, *peOffset + 24, magic);
}

void printImports(const PeFile& pe) {
  uint32_t peOffset;
  uint16_t machine, optionalSize, magic;
  if (!readHeaders(pe, &peOffset, &machine, &optionalSize, &magic)) {
    std::printf("  the file is not a Windows DLL\n");
    return;
  }
  if (machine != IMAGE_FILE_MACHINE_I386) {
    std::printf("  the file is not for 32-bit x86 (machine 0x%04X%s)\n", machine,
                machine == IMAGE_FILE_MACHINE_AMD64 ? ": a 64-bit DLL" : "");
  }
  PeFile table = pe;
  if (!read16(pe, peOffset + 6, &table.sectionCount)) return;
  table.sections = peOffset + 24 + optionalSize;
  // With peOffset 128 and a 32-bit header: 128 + 24 + 96 + 8 = 256. The 8 skips the export table's
  // entry; a 64-bit header has its directories 16 bytes further on.
  const size_t directory = peOffset + 24 + (magic == 0x20B ? 112 : 96) + 8;  // the import table
  uint32_t importRva;
  size_t descriptor;
  if (!read32(pe, directory, &importRva) || importRva == 0 ||
      !fileOffset(table, importRva, &descriptor)) {
    std::printf("  it imports no DLL\n");
    return;
  }
  for (;; descriptor += 20) {
    uint32_t nameRva, thunks;
    if (!read32(pe, descriptor + 12, &nameRva) || !read32(pe, descriptor, &thunks)) return;
    size_t nameOffset;
    if (nameRva == 0 || !fileOffset(table, nameRva, &nameOffset)) return;
    char name[MAX_PATH];
    size_t length = 0;
    // Stops at the file's end and at MAX_PATH - 1 characters, so there is room for the terminator.
    while (length + 1 < sizeof name && nameOffset + length < pe.size &&
           pe.bytes[nameOffset + length] != 0) {
      name[length] = static_cast<char>(pe.bytes[nameOffset + length]);
      ++length;
    }
    name[length] = '\0';
    char found[MAX_PATH];
    // Present by name only: whether that DLL would itself load is not tried.
    if (GetModuleHandleA(name) != nullptr ||
        SearchPathA(nullptr, name, nullptr, sizeof found, found, nullptr) != 0) {
      std::printf("  it needs %s: there\n", name);
    } else if (isApiSet(name)) {
      std::printf("  it needs %s: a set of Windows functions, not a file\n", name);
    } else {
      std::printf("  it needs %s: NOT FOUND\n", name);
    }
  }
}

// The whole file, or null; free it with std::free.
uint8_t* readFile(const char* path, size_t* bytesRead) {
  FILE* file = std::fopen(path, "rb");
  long size = -1;
  if (file != nullptr && std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  uint8_t* bytes = nullptr;
  // size is still -1 when opening or seeking failed, so a failure and an empty file both leave
  // bytes null.
  if (size > 0 && size <= MaxDriverBytes) bytes = static_cast<uint8_t*>(std::malloc(size));
  if (bytes != nullptr && (std::fseek(file, 0, SEEK_SET) != 0 ||
                           std::fread(bytes, 1, size, file) != static_cast<size_t>(size))) {
    std::free(bytes);
    bytes = nullptr;
  }
  if (file != nullptr) std::fclose(file);
  *bytesRead = bytes != nullptr ? static_cast<size_t>(size) : 0;
  return bytes;
}

}  // namespace

bool isWindowsImage(const char* path) {
  size_t size = 0;
  uint8_t* bytes = readFile(path, &size);
  uint32_t peOffset;
  uint16_t machine, optionalSize, magic;
  const bool image = bytes != nullptr && readHeaders(PeFile{bytes, size, 0, 0}, &peOffset,
                                                     &machine, &optionalSize, &magic);
  std::free(bytes);
  return image;
}

void printDriverImports(const char* path) {
  size_t size = 0;
  uint8_t* bytes = readFile(path, &size);
  if (bytes != nullptr) printImports(PeFile{bytes, size, 0, 0});
  else std::printf("  the file cannot be read\n");
  std::free(bytes);
}
