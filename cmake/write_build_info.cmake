# Writes HEADER with the version and the commit of the sources in
# SOURCE_DIR, and EPOCH_FILE with the time stamp for packed files: the
# environment's SOURCE_DATE_EPOCH, else the commit's time, else the date of
# the newest entry of the Debian changelog. Each file is rewritten only when
# its content changes, so an unchanged commit rebuilds nothing.
# Run as: cmake -DSOURCE_DIR=... -DVERSION=... [-DCOMMIT=...] -DHEADER=... -DEPOCH_FILE=... -P write_build_info.cmake
cmake_minimum_required(VERSION 3.20)

foreach(variable SOURCE_DIR VERSION HEADER EPOCH_FILE)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

# Only a repository whose top is SOURCE_DIR tells the commit: sources
# unpacked somewhere inside another repository must not take its commit.
set(in_git FALSE)
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C "${SOURCE_DIR}" rev-parse --show-toplevel
    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE result)
  file(REAL_PATH "${SOURCE_DIR}" source_real)
  if(result EQUAL 0 AND top)
    file(REAL_PATH "${top}" top_real)
    if(top_real STREQUAL source_real)
      set(in_git TRUE)
    endif()
  endif()
endif()

# Reading the status must not write the index under a git command the user runs.
set(ENV{GIT_OPTIONAL_LOCKS} 0)
if(NOT COMMIT)
  set(COMMIT unknown)
  if(in_git)
    execute_process(COMMAND ${GIT} -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
      OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
    execute_process(COMMAND ${GIT} -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
      OUTPUT_VARIABLE changes RESULT_VARIABLE status_result)
    if(result EQUAL 0 AND head)
      set(COMMIT "${head}")
      if(NOT status_result EQUAL 0 OR changes)
        string(APPEND COMMIT "-modified")
      endif()
    endif()
  endif()
endif()

set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT epoch AND in_git)
  execute_process(COMMAND ${GIT} -C "${SOURCE_DIR}" log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT epoch)
  file(STRINGS "${SOURCE_DIR}/scripts/debian/changelog" trailer REGEX "^ -- .*  " LIMIT_COUNT 1)
  string(REGEX REPLACE "^ -- .*  " "" date "${trailer}")
  execute_process(COMMAND date -u -d "${date}" +%s
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Cannot read the date of scripts/debian/changelog: \"${date}\"")
  endif()
endif()
if(NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH must be whole seconds since 1970, not \"${epoch}\"")
endif()

string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$" parts "${VERSION}")
if(NOT parts)
  message(FATAL_ERROR "The version must be MAJOR.MINOR.PATCH, not \"${VERSION}\"")
endif()
set(header_text "// Written by the build from the version and the commit; do not edit.
#define PELK_VERSION \"${VERSION}\"
#define PELK_VERSION_MAJOR ${CMAKE_MATCH_1}
#define PELK_VERSION_MINOR ${CMAKE_MATCH_2}
#define PELK_VERSION_PATCH ${CMAKE_MATCH_3}
#define PELK_COMMIT \"${COMMIT}\"
")

function(write_if_changed path text)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${text}")
endfunction()
write_if_changed("${HEADER}" "${header_text}")
write_if_changed("${EPOCH_FILE}" "${epoch}\n")
