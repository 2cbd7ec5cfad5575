// The Windows test programs' hold on the processes they start: every child, and every child
// of theirs (the 64-bit DLL's helper), ends when the test program ends, by any way.
#pragma once

// Puts this process into a job that ends all it starts when this process ends.
bool containChildren();
