# Cross toolchain: the legacy (pre-EABI) ARM ABI, software floating point, ARMv4T.
# No compiler targets it directly: clang compiles to assembly for the APCS-GNU ABI, the
# arm-linux-gnueabi assembler marks the objects legacy-ABI (EABI version 0) and its linker
# links them. jsupport/oabi.cmake runs these steps; CMake's own compile and link rules are
# not used in this tree, so the compiler checks only compile.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET arm-linux-gnu)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET arm-linux-gnu)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_AR arm-linux-gnueabi-ar CACHE FILEPATH "")
set(CMAKE_RANLIB arm-linux-gnueabi-ranlib CACHE FILEPATH "")

# ARM9TDMI-class code, soft-float; the armel C headers have the old ABI's 32-bit layouts.
# No unwind tables: the old ABI has none (jsupport/oabi.cmake drops the EHABI entries
# that clang writes all the same).
set(QOR_OABI_CXX_FLAGS
    --target=arm-linux-gnu -mabi=apcs-gnu -march=armv4t -marm -mfloat-abi=soft
    -std=c++17 -O2 -fno-exceptions -fno-rtti -fno-unwind-tables -fno-asynchronous-unwind-tables
    -fno-addrsig -nostdinc++ -isystem /usr/arm-linux-gnueabi/include)
set(QOR_OABI_AS arm-linux-gnueabi-as)
set(QOR_OABI_AS_FLAGS -meabi=gnu -march=armv4t)
set(QOR_OABI_LD arm-linux-gnueabi-ld)
set(QOR_OABI_OBJCOPY arm-linux-gnueabi-objcopy)
