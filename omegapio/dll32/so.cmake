# libqoromegapiox86win.so: the Linux build for development, x86-64 and AArch64 (one tree
# each). The same engine, board start/stop and JNI natives as the DLL, on the Linux platform
# layer, with the simulated board (sim/) linked in, hidden, in place of PIODA.dll. Exports
# the four natives under their plain JNI names and nothing else; needs only the C library
# (libc.so.6, and libpthread.so.0 and librt.so.1 where older systems keep its threads and
# clocks) at the oldest symbol versions its calls allow (oldest_glibc.h).
# Shipped under dist/sim/<target>/, never beside the real libraries in dist/.

# ---- The oldest C library symbol versions: every object of the library (the engine, the
# simulated board, the natives) is compiled with oldest_glibc.h.
add_library(omegapio_oldest_glibc INTERFACE)
target_compile_options(omegapio_oldest_glibc INTERFACE
  -include ${omegapio_dir}/dll32/oldest_glibc.h)
set(omegapio_oldest_glibc_libraries -l:libpthread.so.0)
if(QOR_TARGET STREQUAL "linux-amd64")
  list(APPEND omegapio_oldest_glibc_libraries -l:librt.so.1)
endif()
if(TARGET omegapio_engine)
  set_target_properties(omegapio_engine PROPERTIES POSITION_INDEPENDENT_CODE ON
                        CXX_VISIBILITY_PRESET hidden)
  target_compile_options(omegapio_engine PRIVATE ${omegapio_library_flags})
  target_link_libraries(omegapio_engine PRIVATE omegapio_oldest_glibc)
endif()

add_library(qoromegapiox86win SHARED ${omegapio_linux_sources})
set_target_properties(qoromegapiox86win PROPERTIES OUTPUT_NAME qoromegapiox86win
                      CXX_VISIBILITY_PRESET hidden NO_SONAME OFF
                      LINK_DEPENDS ${omegapio_dir}/dll32/qoromegapiox86win.map)
target_include_directories(qoromegapiox86win PRIVATE ${omegapio_engine_includes} ${QOR_JNI_INCLUDES})
target_compile_options(qoromegapiox86win PRIVATE ${omegapio_library_flags})
target_link_libraries(qoromegapiox86win PRIVATE omegapio_engine pioda_sim omegapio_oldest_glibc)
# The C++ runtime and libgcc go in statically (the code needs almost nothing of them), so
# that only the C library is needed; every reference is resolved at link time.
target_link_options(qoromegapiox86win PRIVATE
  -Wl,--version-script=${omegapio_dir}/dll32/qoromegapiox86win.map
  -Wl,-soname,libqoromegapiox86win.so -Wl,--no-undefined -Wl,--as-needed
  -static-libstdc++ -static-libgcc
  -Wl,--push-state,--no-as-needed ${omegapio_oldest_glibc_libraries} -Wl,--pop-state)
qor_ship(qoromegapiox86win sim/${QOR_TARGET})
