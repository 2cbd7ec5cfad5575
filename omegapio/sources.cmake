# Source lists of the analog output library, for its own builds and for the host tree's
# sanitizer builds of the Linux library (soak/).
set(omegapio_dir ${CMAKE_CURRENT_LIST_DIR})
# The streaming engine: queues, output thread and pacing, the one state record.
set(omegapio_engine_sources
  ${omegapio_dir}/channel_queues.cpp
  ${omegapio_dir}/output_thread.cpp
  ${omegapio_dir}/engine_state.cpp)
# Board start and stop, the body of native_queueData and the start codes' lines: what every
# build that runs the engine in its own process adds to it.
set(omegapio_board_sources
  ${omegapio_dir}/board.cpp
  ${omegapio_dir}/queue_samples.cpp
  ${omegapio_dir}/convert_samples.cpp
  ${omegapio_dir}/start_messages.cpp)
# What the Linux library adds to the engine: the above, the natives, and the Linux platform
# layer.
set(omegapio_linux_sources
  ${omegapio_board_sources}
  ${omegapio_dir}/jni_exports.cpp
  ${omegapio_dir}/platform_posix.cpp
  ${omegapio_dir}/platform_linux.cpp)
