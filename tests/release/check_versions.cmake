# Checks that the version of the build is the one pelk --version, the
# README and the Debian changelog state, and that pelk names the commit the
# build recorded.
# Run as: cmake -DVERSION=... -DPELK=... -DREADME=... -DCHANGELOG=... -DBUILD_INFO=... -P check_versions.cmake
cmake_minimum_required(VERSION 3.20)

foreach(variable VERSION PELK README CHANGELOG BUILD_INFO)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

file(STRINGS "${BUILD_INFO}" commit_line REGEX "^#define PELK_COMMIT ")
string(REGEX REPLACE "^#define PELK_COMMIT \"(.*)\"$" "\\1" commit "${commit_line}")
execute_process(COMMAND "${PELK}" --version OUTPUT_VARIABLE said RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT said STREQUAL "pelk ${VERSION} (commit ${commit})\n")
  message(FATAL_ERROR "pelk --version says \"${said}\" (status ${result}), "
    "expected \"pelk ${VERSION} (commit ${commit})\"")
endif()

# The README states the release once, in its opening lines.
file(STRINGS "${README}" stated REGEX "^This is Pelk [0-9]+\\.[0-9]+\\.[0-9]+")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" readme_version "${stated}")
if(NOT readme_version STREQUAL VERSION)
  message(FATAL_ERROR "README.md says \"This is Pelk ${readme_version}\", the build is ${VERSION}")
endif()

file(STRINGS "${CHANGELOG}" heading LIMIT_COUNT 1)
if(NOT heading MATCHES "^pelk \\(${VERSION}\\) ")
  message(FATAL_ERROR "scripts/debian/changelog begins \"${heading}\", not with version ${VERSION}")
endif()
message(STATUS "version ${VERSION}, commit ${commit}: pelk, README.md and the changelog agree")
