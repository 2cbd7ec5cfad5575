// The DLLs a driver file imports, read from the file itself, and whether Windows finds each:
// which one is missing when Windows refuses to load the driver. Main thread.
#pragma once

// Whether the file has the headers of a Windows program or DLL, for any processor.
bool isWindowsImage(const char* path);
// Prints one line a DLL; says so when the file cannot be read as a Windows DLL.
void printDriverImports(const char* path);
