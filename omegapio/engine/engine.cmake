# The streaming engine: channel queues, output thread and pacing, and the one state record.
# The win32 and Linux trees link their platform layer into the library itself; in the
# host tree the engine gets the Linux threads and queue lock (os/platform_posix.cpp), and each
# program adds an event and calendar clock: the Linux library's (os/platform_linux.cpp) or the
# engine tests' double with its hooks (tests/omegapio-engine/platform_host.cpp).

# Defines a static engine library `name`; the host tree's sanitizer builds reuse it with
# their own flags.
function(omegapio_add_engine name)
  include(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../sources.cmake)  # also when called from another directory
  add_library(${name} STATIC ${omegapio_engine_sources})
  if(QOR_TARGET STREQUAL "host")
    target_sources(${name} PRIVATE ${omegapio_os_posix_sources})
    find_package(Threads REQUIRED)
    target_link_libraries(${name} PUBLIC Threads::Threads)
  endif()
  target_include_directories(${name} PUBLIC ${omegapio_engine_includes})
endfunction()

omegapio_add_engine(omegapio_engine)
