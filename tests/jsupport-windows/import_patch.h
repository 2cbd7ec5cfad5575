// Redirects a loaded module's calls to one of its imports.
#pragma once

#include <windows.h>

// Points the import address table slot of functionName, imported by name from dllName
// (case-insensitive), at replacement. False when the module has no such import.
bool patchImport(HMODULE module, const char* dllName, const char* functionName, void* replacement);
