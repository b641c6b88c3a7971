# Checks the VirtualDub zip: it holds exactly ENTRIES, under those paths,
# and each unpacks byte for byte as the file of that path in DIST_DIR.
# Run as: cmake -DUNZIP=... -DDIST_DIR=... -DZIP=... -DENTRIES=a;b -DSCRATCH=... -P check_windows_zip.cmake
cmake_minimum_required(VERSION 3.20)

foreach(variable UNZIP DIST_DIR ZIP ENTRIES SCRATCH)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

get_filename_component(DIST_DIR "${DIST_DIR}" ABSOLUTE)
get_filename_component(ZIP "${ZIP}" ABSOLUTE)

set(present "")
foreach(entry IN LISTS ENTRIES)
  if(EXISTS "${DIST_DIR}/${entry}")
    list(APPEND present "${entry}")
  endif()
endforeach()
if(NOT present)
  message("no Windows modules in ${DIST_DIR}: nothing to check")
  return()
endif()
if(NOT EXISTS "${ZIP}")
  message(FATAL_ERROR "${ZIP} is missing (cmake --build <native tree> --target windows-zip)")
endif()

# unzip -Z1 lists the stored names one per line, as an unpacking tool sees them.
execute_process(COMMAND ${UNZIP} -Z1 "${ZIP}"
  OUTPUT_VARIABLE listing RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "unzip -Z1 ${ZIP} failed: ${errors}")
endif()
string(STRIP "${listing}" listing)
string(REPLACE "\n" ";" names "${listing}")
if(NOT names STREQUAL ENTRIES)
  message(FATAL_ERROR "${ZIP} holds:\n  ${listing}\nexpected exactly: ${ENTRIES}")
endif()

file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
execute_process(COMMAND ${UNZIP} -q "${ZIP}" -d "${SCRATCH}"
  RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "unpacking ${ZIP} failed: ${errors}")
endif()
foreach(entry IN LISTS ENTRIES)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${SCRATCH}/${entry}" "${DIST_DIR}/${entry}"
    RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "${entry} in ${ZIP} differs from ${DIST_DIR}/${entry} (or is missing there)")
  endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
message("${ZIP}: ${ENTRIES}, each as in ${DIST_DIR}")
