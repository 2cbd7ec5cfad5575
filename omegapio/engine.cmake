# The streaming engine: channel queues, output thread and pacing, and the one state record.
# The win32 and Linux trees link their platform layer into the library itself; the
# host tree gets the Linux one with the test hooks here (platform_host.cpp), so host tests
# and benchmarks run the same engine code.

# Defines a static engine library `name`; the host tree's sanitizer builds reuse it with
# their own flags.
function(omegapio_add_engine name)
  set(dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  include(${dir}/sources.cmake)  # also when called from another directory
  add_library(${name} STATIC ${omegapio_engine_sources})
  if(QOR_TARGET STREQUAL "host")
    target_sources(${name} PRIVATE ${dir}/platform_posix.cpp ${dir}/platform_host.cpp)
    find_package(Threads REQUIRED)
    target_link_libraries(${name} PUBLIC Threads::Threads)
  endif()
  target_include_directories(${name} PUBLIC ${dir})
endfunction()

omegapio_add_engine(omegapio_engine)
