// A PIODA.dll that loads but has only the first of the nine driver functions.
#include <windows.h>

#include <cstdint>

extern "C" uint16_t __stdcall PIODA_DriverInit() { return 0; }

BOOL WINAPI DllMain(HINSTANCE, DWORD, void*) { return TRUE; }
