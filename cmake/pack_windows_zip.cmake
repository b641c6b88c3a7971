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
    "Build the Windows trees first (bash scripts/build-all.sh builds all three).")
endif()

# Written beside the zip and renamed when complete, so a failed run leaves no
# half-written zip. Equal inputs give an equal zip: the entries are copies
# that all carry the one time stamp, stored without the access and change
# times and owners (zip -X) that no copy can fix, in UTC where zip keeps
# local time.
find_program(ZIP_PROGRAM zip)
if(NOT ZIP_PROGRAM)
  message(FATAL_ERROR "Cannot pack ${ZIP}: zip is missing (Debian package zip)")
endif()
file(STRINGS "${EPOCH_FILE}" epoch LIMIT_COUNT 1)
set(staging "${ZIP}.entries")
set(partial "${ZIP}.partial")
file(REMOVE_RECURSE "${staging}")
file(REMOVE "${partial}")
foreach(entry IN LISTS ENTRIES)
  get_filename_component(folder "${staging}/${entry}" DIRECTORY)
  file(COPY "${DIST_DIR}/${entry}" DESTINATION "${folder}")
endforeach()
execute_process(COMMAND touch --no-dereference "--date=@${epoch}" ${ENTRIES}
  WORKING_DIRECTORY "${staging}" RESULT_VARIABLE touched)
set(ENV{TZ} UTC)
execute_process(
  COMMAND ${ZIP_PROGRAM} -q -X -D "${partial}" ${ENTRIES}
  WORKING_DIRECTORY "${staging}"
  RESULT_VARIABLE result)
file(REMOVE_RECURSE "${staging}")
if(NOT touched EQUAL 0 OR NOT result EQUAL 0)
  file(REMOVE "${partial}")
  message(FATAL_ERROR "Packing ${ZIP} failed")
endif()
file(RENAME "${partial}" "${ZIP}")
