# Which folders of the analog output library each program takes, for its own builds and for
# the test, benchmark and soak programs built from the same sources. One folder a role:
#   common/    what both sides of the bridge share: MaxChannels, the conversion, the start lines
#   engine/    the state record, queues, output thread and pacing, board start and stop, driver,
#              the opt-in recording of a run (recording.cpp, its kept files recording_files.cpp)
#   os/        the operating-system services the engine uses, one file a system
#   dll32/     the natives of the 32-bit DLL (and of the Linux development build)
#   bridge/    the shared record and the signalling between the 64-bit DLL and its helper
#   dll64/     the 64-bit DLL's natives and its side of the helper's life
#   helper32/  the helper program and its serving of requests
#   check32/   the check program for the PC with the board
set(omegapio_dir ${CMAKE_CURRENT_LIST_DIR})

# Include paths. The 64-bit DLL's has no engine/ and no os/: it runs none of the engine.
set(omegapio_engine_includes ${omegapio_dir}/engine ${omegapio_dir}/os ${omegapio_dir}/common)
set(omegapio_bridge_includes ${omegapio_dir}/bridge ${omegapio_dir}/common)

# The streaming engine: queues, output thread and pacing, the one state record.
set(omegapio_engine_sources
  ${omegapio_dir}/engine/channel_queues.cpp
  ${omegapio_dir}/engine/output_thread.cpp
  ${omegapio_dir}/engine/recording.cpp
  ${omegapio_dir}/engine/recording_files.cpp
  ${omegapio_dir}/engine/merged_waits.cpp
  ${omegapio_dir}/engine/timer_rate.cpp
  ${omegapio_dir}/engine/engine_state.cpp)
# Board start and stop, the body of native_queueData and the start codes' lines: what every
# build that runs the engine in its own process adds to it.
set(omegapio_board_sources
  ${omegapio_dir}/engine/board.cpp
  ${omegapio_dir}/engine/board_timer.cpp
  ${omegapio_dir}/engine/queue_samples.cpp
  ${omegapio_dir}/common/convert_samples.cpp
  ${omegapio_dir}/common/start_messages.cpp)
# The operating-system layer, one file a system (posix: the threads and lock Linux and the host
# tree share).
set(omegapio_os_win32_sources ${omegapio_dir}/os/platform_win32.cpp
  ${omegapio_dir}/os/board_mark_win32.cpp)
set(omegapio_os_posix_sources ${omegapio_dir}/os/platform_posix.cpp)
set(omegapio_os_linux_sources ${omegapio_dir}/os/platform_posix.cpp ${omegapio_dir}/os/platform_linux.cpp)
# What the Linux library adds to the engine: the above, the natives, and the Linux platform
# layer.
set(omegapio_linux_sources
  ${omegapio_board_sources}
  ${omegapio_dir}/dll32/jni_exports.cpp
  ${omegapio_os_linux_sources})
# The bridge's two ends: what both programs link, and each side's own.
set(omegapio_bridge_sources ${omegapio_dir}/bridge/bridge_link.cpp)
set(omegapio_dll64_sources
  ${omegapio_dir}/dll64/bridge_natives.cpp
  ${omegapio_dir}/dll64/helper_process.cpp
  ${omegapio_bridge_sources}
  ${omegapio_dir}/common/start_messages.cpp
  ${omegapio_dir}/common/convert_samples.cpp)
set(omegapio_helper32_sources
  ${omegapio_dir}/helper32/helper_main.cpp
  ${omegapio_dir}/helper32/helper_requests.cpp
  ${omegapio_bridge_sources})
# The check program: its own folder, with the engine's rules it shares with the library
# (the board timer's start, the pacing's divider, the conversion, the start codes' lines) and
# the Windows platform layer. Its parts that touch no board build in the host tree's tests.
set(omegapio_check32_pure_sources
  ${omegapio_dir}/check32/check_args.cpp
  ${omegapio_dir}/check32/check_status.cpp
  ${omegapio_dir}/check32/interrupt_figures.cpp
  ${omegapio_dir}/check32/test_signal.cpp
  ${omegapio_dir}/common/convert_samples.cpp)
set(omegapio_check32_sources
  ${omegapio_check32_pure_sources}
  ${omegapio_dir}/check32/check_main.cpp
  ${omegapio_dir}/check32/console_stop.cpp
  ${omegapio_dir}/check32/count_loop.cpp
  ${omegapio_dir}/check32/driver_imports.cpp
  ${omegapio_dir}/check32/driver_library.cpp
  ${omegapio_dir}/engine/board_timer.cpp
  ${omegapio_dir}/common/start_messages.cpp
  ${omegapio_os_win32_sources})
set(omegapio_check32_includes ${omegapio_dir}/check32 ${omegapio_engine_includes})
