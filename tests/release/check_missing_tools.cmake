# Runs the package script on a PATH that offers only the shell's basic
# commands, so the packaging tools are missing: it must fail, name each
# missing tool with the Debian package that has it and how to install it,
# and leave no package behind, not even one from an earlier build.
# Run as: cmake -DSCRIPT=make-package.sh -DSCRATCH=... -P check_missing_tools.cmake
cmake_minimum_required(VERSION 3.20)

foreach(variable SCRIPT SCRATCH)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}/bin")
foreach(tool bash dirname rm)
  find_program(tool_path_${tool} ${tool} REQUIRED)
  file(CREATE_LINK "${tool_path_${tool}}" "${SCRATCH}/bin/${tool}" SYMBOLIC)
endforeach()
set(package "${SCRATCH}/pelk_1.0.0_amd64.deb")
file(WRITE "${package}" "left over from an earlier build")

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "PATH=${SCRATCH}/bin"
    bash "${SCRIPT}" "${package}" "${SCRATCH}/work" 1.0.0 "${SCRATCH}/epoch"
      "${SCRATCH}/pelk" "${SCRATCH}/pelk.so" "${SCRATCH}/effect.xml" "${SCRATCH}/Pelk.txt"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)

if(result EQUAL 0)
  message(FATAL_ERROR "the package script succeeded without its tools:\n${output}${errors}")
endif()
foreach(expected
    "dpkg-deb is missing (Debian package dpkg)"
    "dpkg-shlibdeps is missing (Debian package dpkg-dev)"
    "lintian is missing (Debian package lintian)"
    "help2man is missing (Debian package help2man)"
    "apt-get install ")
  string(FIND "${errors}" "${expected}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the package script's errors do not say \"${expected}\":\n${errors}")
  endif()
endforeach()
if(EXISTS "${package}")
  message(FATAL_ERROR "the package script left ${package} behind")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
message(STATUS "without its tools the package script fails and says:\n${errors}")
