// What soak_host_windows.cpp (the services of both Windows builds) shares with the part of
// each build that loads its DLL (soak_host_dll32.cpp, soak_host_dll64.cpp). Soak thread.
#pragma once

#include <windows.h>

#include "omegapio_client.h"

extern OmegaPio soakPio;

// A handle the library opened, until its CloseHandle; null is ignored. Any thread.
HANDLE soakRememberHandle(HANDLE handle);
// Points the library's CloseHandle import at one that forgets the handle.
bool soakTrackCloseHandle(HMODULE library);
// Points the library's import `name` from `dll` at `replacement`: the address it held, or
// null (printed) when it cannot.
void* soakPatchImport(HMODULE library, const char* dll, const char* name, void* replacement);
