# qoromegapiox86win.dll: the engine plus board start/stop and the JNI natives.
# Imports PIODA.dll by ordinal, KERNEL32.dll and msvcrt.dll, nothing else.

# Ordinal-only import library for the board maker's driver.
set(pioda_import ${CMAKE_CURRENT_BINARY_DIR}/libpioda.a)
add_custom_command(OUTPUT ${pioda_import}
  COMMAND ${QOR_DLLTOOL} -d ${CMAKE_CURRENT_SOURCE_DIR}/pioda.def -l ${pioda_import}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/pioda.def)
add_custom_target(pioda_import_library DEPENDS ${pioda_import})

# SSE2 arithmetic everywhere in the DLL: one rounding per double operation and per
# conversion to float, as on every other target.
set(omegapio_dll_float_flags -msse2 -mfpmath=sse)
if(TARGET omegapio_engine)
  target_compile_options(omegapio_engine PRIVATE ${omegapio_dll_float_flags})
endif()

add_library(qoromegapiox86win SHARED
  board.cpp jni_exports.cpp platform_win32.cpp ${CMAKE_CURRENT_SOURCE_DIR}/qoromegapiox86win.def)
set_target_properties(qoromegapiox86win PROPERTIES PREFIX "" OUTPUT_NAME qoromegapiox86win
                      IMPORT_PREFIX "" IMPORT_SUFFIX ".dll.a")
add_dependencies(qoromegapiox86win pioda_import_library)
target_include_directories(qoromegapiox86win PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${QOR_JNI_INCLUDES})
target_compile_options(qoromegapiox86win PRIVATE ${omegapio_dll_float_flags} ${omegapio_library_flags})
if(TARGET omegapio_engine)
  target_link_libraries(qoromegapiox86win PRIVATE omegapio_engine)
endif()
target_link_libraries(qoromegapiox86win PRIVATE ${pioda_import})
target_link_options(qoromegapiox86win PRIVATE -static-libgcc -static-libstdc++ -Wl,--enable-stdcall-fixup)
qor_ship(qoromegapiox86win)
