// Redirects a loaded module's calls to one of its imports, so a Windows test harness can put
// itself between a library and the system functions it calls.
#pragma once

#include <windows.h>

// Points the import address table slot of functionName, imported by name from dllName
// (case-insensitive), at replacement. Returns the address the slot held, or null when the
// module has no such import or the slot cannot be written.
void* patchImport(HMODULE module, const char* dllName, const char* functionName, void* replacement);
