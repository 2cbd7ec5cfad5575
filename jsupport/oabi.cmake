# libqorjsupport-OABI.so: the legacy ARM ABI. Each source goes through clang to assembly
# (APCS-GNU, soft-float, ARMv4T), the assembler marks the object legacy-ABI, and the linker
# links the library against a stub libc.so.6 built here for that ABI. The flags and tools
# come from cmake/toolchains/oabi.cmake.
#
# qor_oabi_objects(<out-var> FLAGS <flags...> SOURCES <sources...>) also serves the
# freestanding old-ABI test program (tests/jsupport-arm).


function(qor_oabi_objects out_var)
  cmake_parse_arguments(arg "" "" "FLAGS;SOURCES" ${ARGN})
  set(objects)
  foreach(src IN LISTS arg_SOURCES)
    get_filename_component(src ${src} ABSOLUTE)
    get_filename_component(name ${src} NAME_WE)
    set(asm ${CMAKE_CURRENT_BINARY_DIR}/${name}.s)
    set(obj ${CMAKE_CURRENT_BINARY_DIR}/${name}.o)
    # clang opens every function with an EHABI unwind entry; the old ABI has no such tables.
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_CXX_COMPILER} ${QOR_OABI_CXX_FLAGS} ${arg_FLAGS}
              ${QOR_SHIP_COMPILE_FLAGS} -MD -MT ${obj} -MF ${obj}.d -S ${src} -o ${asm}
      COMMAND ${QOR_OABI_AS} ${QOR_OABI_AS_FLAGS} ${asm} -o ${obj}
      COMMAND ${QOR_OABI_OBJCOPY} -R .ARM.exidx -R .rel.ARM.exidx -R .ARM.extab ${obj}
      DEPENDS ${src}
      DEPFILE ${obj}.d
      COMMENT "Compiling ${name} for the old ARM ABI"
      COMMAND_EXPAND_LISTS VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  set(${out_var} ${objects} PARENT_SCOPE)
endfunction()

set(library ${CMAKE_CURRENT_BINARY_DIR}/lib${names_oabi}.so)
set(stub_dir ${CMAKE_CURRENT_BINARY_DIR}/libc-stub)
set(stub ${stub_dir}/libc.so.6)

list(TRANSFORM QOR_JNI_INCLUDES PREPEND -I OUTPUT_VARIABLE jni_include_flags)
qor_oabi_objects(library_objects
  FLAGS -fPIC -fvisibility=hidden -D${build_macro} ${jni_include_flags}
  SOURCES qorjsupport.cpp softfloat.cpp)
qor_oabi_objects(stub_objects FLAGS -fPIC SOURCES oabi_libc_stub.cpp)

# The old ABI's dynamic loaders know only the SysV hash table.
set(link_flags --hash-style=sysv -z noexecstack -z defs)

add_custom_command(OUTPUT ${stub}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stub_dir}
  COMMAND ${QOR_OABI_LD} -shared -soname libc.so.6 ${link_flags} -o ${stub} ${stub_objects}
  DEPENDS ${stub_objects}
  COMMAND_EXPAND_LISTS VERBATIM)

qor_ship_commands(ship_commands ${library} "")
add_custom_command(OUTPUT ${library}
  COMMAND ${QOR_OABI_LD} -shared -soname lib${names_oabi}.so ${link_flags}
          -o ${library} ${library_objects} ${stub}
  ${ship_commands}
  DEPENDS ${library_objects} ${stub} ${QOR_ROOT}/cmake/ship.cmake
  COMMENT "Linking lib${names_oabi}.so"
  COMMAND_EXPAND_LISTS VERBATIM)

add_custom_target(qorjsupport ALL DEPENDS ${library})
add_dependencies(qor_shipped qorjsupport)

# The library's own objects, for the freestanding test program.
set_property(GLOBAL PROPERTY QOR_OABI_JSUPPORT_OBJECTS ${library_objects})
