# Checks that a shipped binary carries no debug information and no symbol
# table, and a debug link to its debug file DEBUG_DIR/<file name>.debug,
# which holds the debug information.
# Run as: cmake -DOBJDUMP=... -DBINARY=... -DDEBUG_DIR=... -P check_stripped.cmake
cmake_minimum_required(VERSION 3.20)

foreach(variable OBJDUMP BINARY DEBUG_DIR)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()
get_filename_component(binary_name "${BINARY}" NAME)
set(DEBUG_FILE "${DEBUG_DIR}/${binary_name}.debug")

# The section names of FILE, from objdump -h, into the variable OUT.
function(read_sections file out)
  execute_process(COMMAND ${OBJDUMP} -h "${file}"
    OUTPUT_VARIABLE dump RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "objdump -h ${file} failed: ${errors}")
  endif()
  string(REGEX MATCHALL "\n +[0-9]+ +[^ \n]+" rows "${dump}")
  set(names "")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^\n +[0-9]+ +" "" name "${row}")
    list(APPEND names "${name}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

read_sections("${BINARY}" sections)
if(NOT sections)
  message(FATAL_ERROR "objdump shows no sections in ${BINARY}")
endif()
foreach(section IN LISTS sections)
  if(section MATCHES "^\\.z?debug")
    message(FATAL_ERROR "${BINARY} still carries the debug section ${section}")
  endif()
endforeach()
if(NOT ".gnu_debuglink" IN_LIST sections)
  message(FATAL_ERROR "${BINARY} has no debug link (sections: ${sections})")
endif()

execute_process(COMMAND ${OBJDUMP} -t "${BINARY}" OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT symbols MATCHES "no symbols")
  message(FATAL_ERROR "${BINARY} still carries a symbol table")
endif()

# The link names the debug file by its file name.
get_filename_component(debug_name "${DEBUG_FILE}" NAME)
string(REPLACE "." "\\." debug_name_pattern "${debug_name}")
file(STRINGS "${BINARY}" link_names REGEX "^${debug_name_pattern}$")
if(NOT link_names)
  message(FATAL_ERROR "the debug link of ${BINARY} does not name ${debug_name}")
endif()

if(NOT EXISTS "${DEBUG_FILE}")
  message(FATAL_ERROR "the debug file ${DEBUG_FILE} is missing")
endif()
read_sections("${DEBUG_FILE}" debug_sections)
if(NOT ".debug_info" IN_LIST debug_sections)
  message(FATAL_ERROR "${DEBUG_FILE} holds no debug information (sections: ${debug_sections})")
endif()
message(STATUS "${BINARY}: stripped, debug information in ${DEBUG_FILE}")
