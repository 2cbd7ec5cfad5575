# qoromegapiox86win.dll: the engine plus board start/stop and the JNI natives.
# Imports PIODA.dll by ordinal, KERNEL32.dll and msvcrt.dll, nothing else.

# Ordinal-only import library for the board maker's driver. dlltool names the library's
# symbols after the path given to -l: a bare file name keeps the build's path out of the DLL.
set(pioda_import ${CMAKE_CURRENT_BINARY_DIR}/libpioda.a)
add_custom_command(OUTPUT ${pioda_import}
  COMMAND ${QOR_DLLTOOL} -d ${omegapio_dir}/engine/pioda.def -l libpioda.a
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  DEPENDS ${omegapio_dir}/engine/pioda.def)
add_custom_target(pioda_import_library DEPENDS ${pioda_import})

# SSE2 arithmetic everywhere in the DLL: one rounding per double operation and per
# conversion to float, as on every other target.
set(omegapio_dll_float_flags -msse2 -mfpmath=sse)
if(TARGET omegapio_engine)
  target_compile_options(omegapio_engine PRIVATE ${omegapio_dll_float_flags})
endif()

# Board start/stop, the body of native_queueData, the start codes' lines and the Windows
# platform layer: the very same objects in this DLL and in the 64-bit DLL's helper program.
add_library(omegapio_board STATIC ${omegapio_board_sources} ${omegapio_os_win32_sources})
target_include_directories(omegapio_board PUBLIC ${omegapio_engine_includes})
target_compile_options(omegapio_board PRIVATE ${omegapio_dll_float_flags} ${omegapio_library_flags})
add_dependencies(omegapio_board pioda_import_library)
# The driver's import library after the engine, whose output thread calls it.
target_link_libraries(omegapio_board PUBLIC omegapio_engine ${pioda_import})

add_library(qoromegapiox86win SHARED ${omegapio_dir}/dll32/jni_exports.cpp
            ${omegapio_dir}/dll32/qoromegapiox86win.def)
set_target_properties(qoromegapiox86win PROPERTIES PREFIX "" OUTPUT_NAME qoromegapiox86win
                      IMPORT_PREFIX "" IMPORT_SUFFIX ".dll.a")
target_include_directories(qoromegapiox86win PRIVATE ${QOR_JNI_INCLUDES})
target_compile_options(qoromegapiox86win PRIVATE ${omegapio_dll_float_flags} ${omegapio_library_flags})
target_link_libraries(qoromegapiox86win PRIVATE omegapio_board)
target_link_options(qoromegapiox86win PRIVATE -static-libgcc -static-libstdc++ -Wl,--enable-stdcall-fixup)
qor_ship(qoromegapiox86win DESCRIPTION "qor analog output streaming for the OME-PIO-DA8 board")
