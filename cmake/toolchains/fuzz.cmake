# Native x86-64 Linux with clang: libFuzzer and its sanitizers are clang's (fuzz/).
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
