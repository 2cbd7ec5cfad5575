# The simulator's sources shared by both platforms (sim_shared_sources), and the Linux ones
# (sim_linux_sources): for its own build here and for the host tree's sanitizer builds.
set(sim_dir ${CMAKE_CURRENT_LIST_DIR})
set(sim_shared_sources
  ${sim_dir}/pioda_sim.cpp
  ${sim_dir}/sim_clock.cpp
  ${sim_dir}/sim_env.cpp
  ${sim_dir}/sim_recorder.cpp
  ${sim_dir}/sim_timer.cpp)
set(sim_linux_sources ${sim_shared_sources} ${sim_dir}/sim_platform_linux.cpp)
