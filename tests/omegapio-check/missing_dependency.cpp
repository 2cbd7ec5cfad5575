// A PIODA.dll that Windows finds but cannot load: it imports a DLL that exists nowhere.
#include <windows.h>

extern "C" __declspec(dllimport) int __stdcall qorNowhere();

extern "C" __declspec(dllexport) int __stdcall needsNowhere() { return qorNowhere(); }

BOOL WINAPI DllMain(HINSTANCE, DWORD, void*) { return TRUE; }
