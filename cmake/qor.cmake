# Shared build settings and helpers for every target tree.
set(QOR_ROOT ${CMAKE_SOURCE_DIR})
set(QOR_BUILD_ROOT ${CMAKE_SOURCE_DIR}/build)   # build/<target> trees live side by side here
set(QOR_DIST_DIR ${CMAKE_SOURCE_DIR}/dist)
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)

# JNI headers: the JDK's for Linux targets, our own jni_md.h beside the JDK's jni.h for Windows.
set(QOR_JDK_INCLUDE /usr/lib/jvm/java-17-openjdk-amd64/include)
if(WIN32)
  set(QOR_JNI_INCLUDES ${QOR_ROOT}/include/win ${QOR_JDK_INCLUDE})
else()
  set(QOR_JNI_INCLUDES ${QOR_JDK_INCLUDE} ${QOR_JDK_INCLUDE}/linux)
endif()

# ---- Shipped libraries: the same bytes from every clean build, whatever the checkout's path
# and the time of the build.
set(QOR_DEBUG_SOURCE_ROOT /qor)   # the checkout's path as debug information gives it
if(NOT QOR_TARGET STREQUAL "host")
  # Debug information for dist/debug/ (the shipped files are stripped), without the path of
  # the clone that was built.
  set(QOR_SHIP_COMPILE_FLAGS -g -ffile-prefix-map=${QOR_ROOT}=${QOR_DEBUG_SOURCE_ROOT})
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${QOR_SHIP_COMPILE_FLAGS}>")
endif()
if(WIN32)
  # The PE header and the export directory would carry the time of the link.
  add_link_options(-Wl,--no-insert-timestamp)
endif()

# objcopy for the tree's binaries. The old-ABI tree names its own: CMake finds llvm-objcopy
# beside clang there, and its output differs from GNU objcopy's.
set(QOR_OBJCOPY ${CMAKE_OBJCOPY})
if(QOR_OABI_OBJCOPY)
  set(QOR_OBJCOPY ${QOR_OABI_OBJCOPY})
endif()

# Builds everything that ships and nothing else: cmake --build <tree> --target qor_shipped.
add_custom_target(qor_shipped)

# Post-build commands that ship <file> (a built library) as dist/[<subdir>/]<name>, stripped
# and tied by a debug link to dist/debug/[<subdir>/]<name>.debug, and bring dist/SHA256SUMS
# up to date (cmake/ship.cmake).
function(qor_ship_commands out_var file subdir)
  set(${out_var}
    COMMAND ${CMAKE_COMMAND} -DQOR_FILE=${file} -DQOR_SUBDIR=${subdir} -DQOR_DIST_DIR=${QOR_DIST_DIR}
            -DQOR_OBJCOPY=${QOR_OBJCOPY} -DQOR_LOCK=${QOR_BUILD_ROOT}/.ship.lock
            -P ${QOR_ROOT}/cmake/ship.cmake
    PARENT_SCOPE)
endfunction()

# Windows DLLs and programs carry a version resource: the project version, their file name
# and a one-line description.
function(qor_version_resource target description)
  set(QOR_RC_DESCRIPTION "${description}")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(QOR_RC_FILE_TYPE VFT_APP)
  else()
    set(QOR_RC_FILE_TYPE VFT_DLL)
  endif()
  set(QOR_RC_FILE_NAME "$<TARGET_FILE_NAME:${target}>")
  file(READ ${QOR_ROOT}/cmake/version.rc.in template)
  string(CONFIGURE "${template}" content @ONLY)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  set(object ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.res.o)
  file(GENERATE OUTPUT ${rc} CONTENT "${content}")
  # windres by hand: the target's compile options are the compiler's, not windres's.
  add_custom_command(OUTPUT ${object}
    COMMAND ${CMAKE_RC_COMPILER} -O coff ${rc} ${object}
    DEPENDS ${rc} ${QOR_ROOT}/cmake/version.rc.in
    VERBATIM)
  target_sources(${target} PRIVATE ${object})
endfunction()

# Ships a built library or program: qor_ship(<target> [<subdir>] [DESCRIPTION <one line>]).
# DESCRIPTION is required on Windows (the version resource).
function(qor_ship target)
  cmake_parse_arguments(arg "" "DESCRIPTION" "" ${ARGN})
  if(WIN32)
    if(NOT arg_DESCRIPTION)
      message(FATAL_ERROR "qor_ship(${target}): a Windows file needs a DESCRIPTION")
    endif()
    qor_version_resource(${target} "${arg_DESCRIPTION}")
  endif()
  qor_ship_commands(commands $<TARGET_FILE:${target}> "${arg_UNPARSED_ARGUMENTS}")
  add_custom_command(TARGET ${target} POST_BUILD ${commands} VERBATIM)
  # Relinking re-ships: a change to the shipping steps reaches dist/ at the next build.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${QOR_ROOT}/cmake/ship.cmake)
  add_dependencies(qor_shipped ${target})
endfunction()

# Compiles Java `sources` (with tests/java-common) into `classes` for the JDK 17 at `jdk`,
# as the target `name`, built with the tree.
function(qor_add_java_classes name jdk classes)
  set(sources ${ARGN})
  file(GLOB common ${QOR_ROOT}/tests/java-common/qor/testsupport/*.java)
  list(GET sources 0 first)
  get_filename_component(stamp ${first} NAME_WE)
  set(stamp ${classes}.${stamp}.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${classes}
    COMMAND ${jdk}/bin/javac --release 17 -d ${classes} ${common} ${sources}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${common} ${sources}
    COMMENT "Compiling the Java classes of ${name}")
  add_custom_target(${name} ALL DEPENDS ${stamp})
endfunction()

# ---- The JVMs of the Linux libraries' tests: every long-term release our users run, each on
# the library's own architecture (amd64, i386, armel, armhf, arm64). Version 17 is the system's
# JDK or JRE where multiarch allows; the others are unpacked by tools/setup/install-jre.sh.
set(QOR_JAVA_VERSIONS 17 21 25)
set(QOR_JRE_DIR /opt/qor-jre CACHE PATH "the unpacked JREs (tools/setup/install-jre.sh)")
# From this version on, a JVM warns when code without native access loads a library.
set(QOR_NATIVE_ACCESS_WARNED 24)
# The options every test JVM takes: they keep the start-up short.
set(QOR_JAVA_OPTIONS -Xshare:auto -XX:+UseSerialGC -XX:TieredStopAtLevel=1)

# Adds test <name>: Java <version> for <arch>, started with QOR_JAVA_OPTIONS and, where the JVM
# warns without it, native access for the class path (unless NO_NATIVE_ACCESS), runs ARGS,
# through the WRAPPER command when one is given. Where tools/setup/install-jre.sh found that the
# mirror serves no such JRE, the test is skipped and says so. JRE_DIR: the JRE unpacked in
# <folder>/<version>-<arch> (another Debian release's), never the system's.
#   qor_add_jvm_test(<name> <version> <arch> [NO_NATIVE_ACCESS] [JRE_DIR <folder>]
#                    [WRAPPER <arg>...] ARGS <arg>...)
function(qor_add_jvm_test name version arch)
  cmake_parse_arguments(arg "NO_NATIVE_ACCESS" "JRE_DIR" "WRAPPER;ARGS" ${ARGN})
  set(system /usr/lib/jvm/java-${version}-openjdk-${arch}/bin/java)
  # An unpacked JRE starts through its own loader; its directory records the command.
  set(dir ${QOR_JRE_DIR}/${version}-${arch})
  if(arg_JRE_DIR)
    set(system "")
    set(dir ${arg_JRE_DIR}/${version}-${arch})
  endif()
  if(system AND EXISTS ${system})
    set(java ${system})
  else()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dir}/java-command)
    if(EXISTS ${dir}/java-command)
      file(STRINGS ${dir}/java-command java)
    elseif(EXISTS ${dir}/unavailable)
      file(STRINGS ${dir}/unavailable files)
      add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo
        "SKIPPED: no JRE ${version} for ${arch}: the mirror serves no ${files}")
      set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED: no JRE")
      return()
    else()
      set(java ${CMAKE_COMMAND} -E echo "FATAL: no JRE ${version} for ${arch}; run tools/setup.sh")
    endif()
  endif()
  list(APPEND java ${QOR_JAVA_OPTIONS})
  if(version GREATER_EQUAL QOR_NATIVE_ACCESS_WARNED AND NOT arg_NO_NATIVE_ACCESS)
    list(APPEND java --enable-native-access=ALL-UNNAMED)
  endif()
  add_test(NAME ${name} COMMAND ${arg_WRAPPER} ${java} ${arg_ARGS})
endfunction()

# On the Java versions that warn, adds test <name>: as qor_add_jvm_test without native access,
# it must pass and print on standard error the JVM's warning for `method` of java.lang.System
# called by `caller` (a class compiled into `classes`), and nothing else:
#   qor_add_native_access_warning_test(<name> <version> <arch> <method> <caller> <classes>
#                                      ARGS <arg>...)
function(qor_add_native_access_warning_test name version arch method caller classes)
  if(version LESS QOR_NATIVE_ACCESS_WARNED)
    return()
  endif()
  set(expected ${CMAKE_CURRENT_BINARY_DIR}/${name}.stderr)
  file(WRITE ${expected}
    "WARNING: A restricted method in java.lang.System has been called\n"
    "WARNING: java.lang.System::${method} has been called by ${caller} in an unnamed module (file:${classes}/)\n"
    "WARNING: Use --enable-native-access=ALL-UNNAMED to avoid a warning for callers in this module\n"
    "WARNING: Restricted methods will be blocked in a future release unless native access is enabled\n"
    "\n")   # the JVM's own empty line after the warning
  qor_add_jvm_test(${name} ${version} ${arch} NO_NATIVE_ACCESS
    WRAPPER bash ${QOR_ROOT}/tests/java-common/stderr-is.sh ${expected} ${ARGN})
endfunction()
