# qoromegapiox86host.exe: the 64-bit DLL's 32-bit helper program (win32 tree, after dll.cmake).
# The engine, board start/stop and the body of native_queueData are the 32-bit DLL's own
# objects (omegapio_board); it imports PIODA.dll by ordinal like the DLL, KERNEL32.dll and
# msvcrt.dll, nothing else.
add_executable(qoromegapiox86host ${omegapio_helper32_sources})
target_include_directories(qoromegapiox86host PRIVATE ${omegapio_dir}/helper32 ${omegapio_bridge_includes})
target_compile_options(qoromegapiox86host PRIVATE ${omegapio_dll_float_flags} ${omegapio_library_flags})
target_link_libraries(qoromegapiox86host PRIVATE omegapio_board)
target_link_options(qoromegapiox86host PRIVATE -static-libgcc -static-libstdc++ -Wl,--enable-stdcall-fixup
                   -Wl,--large-address-aware)  # 4 GB under a 64-bit Windows
qor_ship(qoromegapiox86host DESCRIPTION "qor analog output helper: the board's 32-bit driver for 64-bit JVMs")
