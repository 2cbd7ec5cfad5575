/*
 * Finds a named function in a loaded module's import tables and swaps the address its calls go
 * through. patchImport walks the tables in memory, and writeSlot lifts the page protection, writes
 * the new address and restores it. The old address is returned so that a replacement can still
 * call the original.
 */
#include "import_patch.h"

#include <cstring>

namespace {

template <typename T>
T* atRva(HMODULE module, DWORD rva) {
  // Offsets in the module's headers count from its load address.
  return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(module) + rva);
}

void* writeSlot(ULONG_PTR* slot, void* replacement) {
  DWORD oldProtection;
  if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &oldProtection)) return nullptr;
  void* previous = reinterpret_cast<void*>(*slot);
  *slot = reinterpret_cast<ULONG_PTR>(replacement);
  DWORD ignored;
  VirtualProtect(slot, sizeof *slot, oldProtection, &ignored);
  return previous;
}

}  // namespace

void* patchImport(HMODULE module, const char* dllName, const char* functionName, void* replacement) {
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(module);
  auto* nt = atRva<IMAGE_NT_HEADERS>(module, dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0) return nullptr;
  for (auto* desc = atRva<IMAGE_IMPORT_DESCRIPTOR>(module, dir.VirtualAddress); desc->Name != 0; ++desc) {
    if (lstrcmpiA(atRva<char>(module, desc->Name), dllName) != 0) continue;
    // The lookup table keeps the names; the address table holds what the loader bound.
    auto* names = atRva<IMAGE_THUNK_DATA>(module, desc->OriginalFirstThunk != 0 ? desc->OriginalFirstThunk
                                                                                : desc->FirstThunk);
    auto* slots = atRva<IMAGE_THUNK_DATA>(module, desc->FirstThunk);
    // Both tables advance together, since entries at the same index describe the same import.
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      // An import by ordinal has no name record, so its value must not be followed as an offset.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = atRva<IMAGE_IMPORT_BY_NAME>(module, static_cast<DWORD>(names->u1.AddressOfData));
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), functionName) != 0) continue;
      return writeSlot(reinterpret_cast<ULONG_PTR*>(&slots->u1.Function), replacement);
    }
  }
  return nullptr;
}
