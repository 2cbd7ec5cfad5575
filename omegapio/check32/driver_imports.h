// The DLLs a driver file imports, read from the file itself, and whether Windows finds each:
// which one is missing when Windows refuses to load the driver. Main thread.
#pragma once

// Prints one line a DLL; says so when the file cannot be read as a Windows DLL.
void printDriverImports(const char* path);
