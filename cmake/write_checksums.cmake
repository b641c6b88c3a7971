# Writes OUTPUT as sha256sum does: one line "HASH  PATH" for each of FILES
# (paths relative to DIST_DIR), sorted, so `sha256sum -c` checks them from
# DIST_DIR. Fails, writing nothing, when any file is missing.
# Run as: cmake -DDIST_DIR=... -DOUTPUT=... -DFILES=a;b -P write_checksums.cmake
cmake_minimum_required(VERSION 3.20)

foreach(variable DIST_DIR OUTPUT FILES)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

list(SORT FILES)
set(missing "")
set(lines "")
foreach(file IN LISTS FILES)
  if(EXISTS "${DIST_DIR}/${file}")
    file(SHA256 "${DIST_DIR}/${file}" hash)
    string(APPEND lines "${hash}  ${file}\n")
  else()
    list(APPEND missing "${DIST_DIR}/${file}")
  endif()
endforeach()
file(REMOVE "${OUTPUT}")
if(missing)
  list(JOIN missing "\n  " missing_lines)
  message(FATAL_ERROR "Cannot write ${OUTPUT}, missing:\n  ${missing_lines}\n"
    "Build everything first (bash scripts/build-all.sh).")
endif()
file(WRITE "${OUTPUT}.partial" "${lines}")
file(RENAME "${OUTPUT}.partial" "${OUTPUT}")
