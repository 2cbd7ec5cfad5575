# The streaming engine: channel queues, output thread and pacing, and the one state record.
# The win32 and Linux trees link their platform layer into the library itself; in the
# host tree the engine gets the Linux threads and queue lock (platform_posix.cpp), and each
# program adds an event and calendar clock: the Linux library's (platform_linux.cpp) or the
# engine tests' double with its hooks (tests/omegapio-engine/platform_host.cpp).

# Defines a static engine library `name`; the host tree's sanitizer builds reuse it with
# their own flags.
function(omegapio_add_engine name)
  set(dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  include(${dir}/sources.cmake)  # also when called from another directory
  add_library(${name} STATIC ${omegapio_engine_sources})
  if(QOR_TARGET STREQUAL "host")
    target_sources(${name} PRIVATE ${dir}/platform_posix.cpp)
    find_package(Threads REQUIRED)
    target_link_libraries(${name} PUBLIC Threads::Threads)
  endif()
  target_include_directories(${name} PUBLIC ${dir})
endfunction()

omegapio_add_engine(omegapio_engine)
