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

# Copies a built library into dist/ (or dist/<subdir>) under its own file name.
function(qor_ship target)
  set(dest ${QOR_DIST_DIR})
  if(ARGC GREATER 1)
    set(dest ${QOR_DIST_DIR}/${ARGV1})
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dest}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${dest}/)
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
