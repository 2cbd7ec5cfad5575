# The reader: the one pass and the summary, the same sources in the program, in the page and
# in the fuzz targets.
set(plot_recording_dir ${CMAKE_CURRENT_LIST_DIR})
set(plot_recording_reader_sources
  ${plot_recording_dir}/scan.cpp
  ${plot_recording_dir}/second_windows.cpp
  ${plot_recording_dir}/recorded_events.cpp
  ${plot_recording_dir}/summary.cpp
  ${plot_recording_dir}/append_text.cpp
  ${plot_recording_dir}/number_field.cpp
  ${plot_recording_dir}/../omegapio/engine/recording_files.cpp)
