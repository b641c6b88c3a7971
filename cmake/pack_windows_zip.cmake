# Packs ENTRIES (paths relative to DIST_DIR) into the zip file ZIP, with
# the paths as they stand, so unpacking into a folder recreates them there.
# Every entry gets the time stamp in EPOCH_FILE (seconds since 1970).
# Run as: cmake -DDIST_DIR=... -DZIP=... -DENTRIES=a;b -DEPOCH_FILE=... -P pack_windows_zip.cmake
cmake_minimum_required(VERSION 3.20)

foreach(variable DIST_DIR ZIP ENTRIES EPOCH_FILE)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

get_filename_component(DIST_DIR "${DIST_DIR}" ABSOLUTE)
get_filename_component(ZIP "${ZIP}" ABSOLUTE)

set(missing "")
foreach(entry IN LISTS ENTRIES)
  if(NOT EXISTS "${DIST_DIR}/${entry}")
    list(APPEND missing "${DIST_DIR}/${entry}")
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " missing_lines)
  message(FATAL_ERROR "Cannot pack ${ZIP}, missing:\n  ${missing_lines}\n"
    "Build the Windows trees first (bash tools/build-all.sh builds all three).")
endif()

# Written beside the zip and renamed when complete, so a failed run leaves no
# half-written zip. One time stamp for every entry, in UTC also where zip
# keeps local time, makes equal inputs give an equal zip.
file(STRINGS "${EPOCH_FILE}" epoch LIMIT_COUNT 1)
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
set(ENV{TZ} UTC)
string(TIMESTAMP mtime "%Y-%m-%d %H:%M:%S UTC" UTC)
set(partial "${ZIP}.partial")
file(REMOVE "${partial}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar cf "${partial}" --format=zip "--mtime=${mtime}" ${ENTRIES}
  WORKING_DIRECTORY "${DIST_DIR}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${partial}")
  message(FATAL_ERROR "Packing ${ZIP} failed")
endif()
file(RENAME "${partial}" "${ZIP}")
