# Checks the export and import tables of a built module with objdump -p:
# exactly the two entry points, exported by their plain names, and imports
# from the system's own DLLs only, so the file works on a bare Windows
# machine. EXPORTS names other entry points (the AviSynth+ plugin's).
# Run as: cmake -DOBJDUMP=... -DMODULE=... [-DEXPORTS=a;b] -P check_module_tables.cmake
cmake_minimum_required(VERSION 3.20)

foreach(variable OBJDUMP MODULE)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${MODULE}
  OUTPUT_VARIABLE dump RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "objdump -p ${MODULE} failed: ${errors}")
endif()
string(REPLACE "\n" ";" lines "${dump}")

# Exported names follow the "[Ordinal/Name Pointer] Table" heading, one per
# line as "[   0] Name", up to the next blank line.
set(exports "")
set(in_names FALSE)
set(imports "")
foreach(line IN LISTS lines)
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(in_names TRUE)
  elseif(in_names AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
    list(APPEND exports "${CMAKE_MATCH_1}")
  elseif(in_names)
    set(in_names FALSE)
  endif()
  if(line MATCHES "DLL Name: (.+)$")
    string(TOLOWER "${CMAKE_MATCH_1}" dll)
    list(APPEND imports "${dll}")
  endif()
endforeach()

list(SORT exports)
set(expected_exports VirtualdubFilterModuleDeinit VirtualdubFilterModuleInit2)
if(EXPORTS)
  set(expected_exports ${EXPORTS})
  list(SORT expected_exports)
endif()
if(NOT exports STREQUAL expected_exports)
  message(FATAL_ERROR "${MODULE} exports [${exports}], expected exactly [${expected_exports}]")
endif()

# DLLs every Windows installation has; the MinGW runtimes (libgcc_s,
# libstdc++, libwinpthread) must not appear.
set(system_dlls kernel32.dll user32.dll shell32.dll msvcrt.dll gdi32.dll advapi32.dll comctl32.dll)
if(NOT imports)
  message(FATAL_ERROR "${MODULE} shows no import table")
endif()
foreach(dll IN LISTS imports)
  if(NOT dll IN_LIST system_dlls)
    message(FATAL_ERROR "${MODULE} imports ${dll}, which is not a system DLL")
  endif()
endforeach()
message(STATUS "${MODULE}: exports [${exports}], imports [${imports}]")
