# Cross toolchain: arm-linux-gnueabi
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabi)
# ARM9TDMI: ARMv4T, software floating point
set(CMAKE_C_FLAGS_INIT "-march=armv4t -mtune=arm9tdmi -marm -mfloat-abi=soft")
set(CMAKE_CXX_FLAGS_INIT "-march=armv4t -mtune=arm9tdmi -marm -mfloat-abi=soft")
