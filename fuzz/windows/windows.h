// The two Windows types the bridge's shared record names, so that the helper's serving of
// requests builds natively for its fuzz target: the record's layout is the same.
#pragma once

#include <cstdint>

typedef int32_t LONG;
typedef uint32_t DWORD;
