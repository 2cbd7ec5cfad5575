# qoromegapioamd64win.dll (win64 tree): the four natives for 64-bit JVMs, each a request to
# the 32-bit helper program beside it (helper.cmake, win32 tree). No engine of its own, only
# the conversion, whose one source it shares with the engine. Imports KERNEL32.dll and
# msvcrt.dll, nothing else.
add_library(qoromegapioamd64win SHARED ${omegapio_dll64_sources}
  ${omegapio_dir}/dll64/qoromegapioamd64win.def)
set_target_properties(qoromegapioamd64win PROPERTIES PREFIX "" OUTPUT_NAME qoromegapioamd64win
                      IMPORT_PREFIX "" IMPORT_SUFFIX ".dll.a")
# No engine/ on its path: it runs none of the engine.
target_include_directories(qoromegapioamd64win PRIVATE ${omegapio_dir}/dll64 ${omegapio_bridge_includes}
                           ${QOR_JNI_INCLUDES})
target_compile_options(qoromegapioamd64win PRIVATE ${omegapio_library_flags})
target_link_options(qoromegapioamd64win PRIVATE -static-libgcc -static-libstdc++)
qor_ship(qoromegapioamd64win DESCRIPTION "qor analog output streaming for the OME-PIO-DA8 board, 64-bit JVMs")
