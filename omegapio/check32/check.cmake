# qoromegapiox86check.exe: the check program for the PC with the board (win32 tree, after
# dll.cmake). It loads PIODA.dll at run time, so it imports KERNEL32.dll and msvcrt.dll only.
add_executable(qoromegapiox86check ${omegapio_check32_sources})
target_include_directories(qoromegapiox86check PRIVATE ${omegapio_check32_includes})
target_compile_definitions(qoromegapiox86check PRIVATE QOR_VERSION="${PROJECT_VERSION}")
# The conversion in SSE2 arithmetic, as in the DLL: the same values reach the driver.
target_compile_options(qoromegapiox86check PRIVATE ${omegapio_dll_float_flags}
                       ${omegapio_library_flags})
target_link_options(qoromegapiox86check PRIVATE -static-libgcc -static-libstdc++)
qor_ship(qoromegapiox86check
         DESCRIPTION "qor check of the OME-PIO-DA8 board and its driver, without Java")
