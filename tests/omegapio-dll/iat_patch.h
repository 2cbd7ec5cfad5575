// Redirects one import of a loaded module, so a test can put itself between a library and
// the system functions it calls.
#pragma once

#include <windows.h>

// Replaces the import `function` (by name) from `dll` in `module`'s import address table.
// Returns the address it held, or null when the module does not import it by name.
void* patchImport(HMODULE module, const char* dll, const char* function, void* replacement);
