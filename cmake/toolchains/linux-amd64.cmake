# Native x86-64 Linux
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
