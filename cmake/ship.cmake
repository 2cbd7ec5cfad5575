# Ships one built library (cmake -P, from qor_ship's post-build step):
#   dist/[<subdir>/]<name>              stripped, with a debug link to
#   dist/debug/[<subdir>/]<name>.debug  its symbols and debug information,
# then rewrites dist/SHA256SUMS over every file in dist/. Without QOR_FILE it only rewrites the
# sums (tools/build.sh, after dist/BUILDINFO).
# Input: QOR_FILE, QOR_SUBDIR (may be empty), QOR_DIST_DIR, QOR_OBJCOPY, QOR_LOCK.
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ship: ${ARGN} failed: ${error}")
  endif()
endfunction()

# Trees that build at once ship one after the other, so that the sums written last cover
# every file.
file(LOCK ${QOR_LOCK} GUARD PROCESS TIMEOUT 600)
if(QOR_FILE)
  get_filename_component(name ${QOR_FILE} NAME)
  set(dest ${QOR_DIST_DIR})
  set(debug_dest ${QOR_DIST_DIR}/debug)
  if(QOR_SUBDIR)
    string(APPEND dest /${QOR_SUBDIR})
    string(APPEND debug_dest /${QOR_SUBDIR})
  endif()
  set(debug_file ${debug_dest}/${name}.debug)

  file(MAKE_DIRECTORY ${dest} ${debug_dest})
  # -p: a PE file keeps the link's time stamp (0) instead of taking the time of the copy.
  run(${QOR_OBJCOPY} -p --only-keep-debug ${QOR_FILE} ${debug_file})
  run(${QOR_OBJCOPY} -p --strip-all --add-gnu-debuglink=${debug_file} ${QOR_FILE} ${dest}/${name})
endif()

file(GLOB_RECURSE shipped LIST_DIRECTORIES false RELATIVE ${QOR_DIST_DIR} ${QOR_DIST_DIR}/*)
list(REMOVE_ITEM shipped SHA256SUMS)
list(SORT shipped)
set(sums "")
foreach(file IN LISTS shipped)
  file(SHA256 ${QOR_DIST_DIR}/${file} hash)
  string(APPEND sums "${hash}  ${file}\n")
endforeach()
file(WRITE ${QOR_DIST_DIR}/SHA256SUMS "${sums}")
