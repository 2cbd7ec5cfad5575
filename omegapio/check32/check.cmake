# qoromegapiox86check.exe: the check program for the PC with the board (win32 tree, after
# dll.cmake). It loads PIODA.dll at run time, so it imports KERNEL32.dll and msvcrt.dll only.

# The driver's functions and their ordinals, from the engine's import definition of them:
# PIODA_FUNCTION(ordinal, name) a line.
set(pioda_def ${omegapio_dir}/engine/pioda.def)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${pioda_def})
file(STRINGS ${pioda_def} pioda_exports REGEX "^[A-Za-z_]+@[0-9]+ @[0-9]+")
set(pioda_functions "// Made by check.cmake from engine/pioda.def.\n")
foreach(line IN LISTS pioda_exports)
  string(REGEX MATCH "^([A-Za-z_]+)@[0-9]+ @([0-9]+)" matched "${line}")
  string(APPEND pioda_functions "PIODA_FUNCTION(${CMAKE_MATCH_2}, ${CMAKE_MATCH_1})\n")
endforeach()
set(check_generated ${CMAKE_CURRENT_BINARY_DIR}/check32)
file(CONFIGURE OUTPUT ${check_generated}/pioda_functions.inc CONTENT "${pioda_functions}" @ONLY)

add_executable(qoromegapiox86check ${omegapio_check32_sources})
target_include_directories(qoromegapiox86check PRIVATE ${omegapio_check32_includes}
                           ${check_generated})
target_compile_definitions(qoromegapiox86check PRIVATE QOR_VERSION="${PROJECT_VERSION}")
# The conversion in SSE2 arithmetic, as in the DLL: the same values reach the driver.
target_compile_options(qoromegapiox86check PRIVATE ${omegapio_dll_float_flags}
                       ${omegapio_library_flags})
target_link_options(qoromegapiox86check PRIVATE -static-libgcc -static-libstdc++)
qor_ship(qoromegapiox86check
         DESCRIPTION "qor check of the OME-PIO-DA8 board and its driver, without Java")
