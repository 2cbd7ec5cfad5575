# libqoromegapiox86win.so: the Linux build for development, x86-64 and AArch64 (one tree
# each). The same engine, board start/stop and JNI natives as the DLL, on the Linux platform
# layer, with the simulated board (sim/) linked in, hidden, in place of PIODA.dll. Exports
# the four natives under their plain JNI names and nothing else; needs only the C library
# (libc.so.6).
# Shipped under dist/sim/<target>/, never beside the real libraries in dist/.
if(TARGET omegapio_engine)
  set_target_properties(omegapio_engine PROPERTIES POSITION_INDEPENDENT_CODE ON
                        CXX_VISIBILITY_PRESET hidden)
  target_compile_options(omegapio_engine PRIVATE ${omegapio_library_flags})
endif()

add_library(qoromegapiox86win SHARED ${omegapio_linux_sources})
set_target_properties(qoromegapiox86win PROPERTIES OUTPUT_NAME qoromegapiox86win
                      CXX_VISIBILITY_PRESET hidden NO_SONAME OFF
                      LINK_DEPENDS ${omegapio_dir}/dll32/qoromegapiox86win.map)
target_include_directories(qoromegapiox86win PRIVATE ${omegapio_engine_includes} ${QOR_JNI_INCLUDES})
target_compile_options(qoromegapiox86win PRIVATE ${omegapio_library_flags})
target_link_libraries(qoromegapiox86win PRIVATE omegapio_engine pioda_sim)
# The C++ runtime and libgcc go in statically (the code needs almost nothing of them), so
# that only libc.so.6 is needed; every reference is resolved at link time.
target_link_options(qoromegapiox86win PRIVATE
  -Wl,--version-script=${omegapio_dir}/dll32/qoromegapiox86win.map
  -Wl,-soname,libqoromegapiox86win.so -Wl,--no-undefined -Wl,--as-needed
  -static-libstdc++ -static-libgcc)
qor_ship(qoromegapiox86win sim/${QOR_TARGET})
