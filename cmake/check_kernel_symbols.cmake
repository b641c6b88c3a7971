# Fails when an object of one instruction set's kernels defines an external
# symbol outside its own namespace: the linker might then take that copy,
# compiled for AVX2, where another object wants the same function on a
# processor without AVX2.
#
#   cmake -DNM=nm -DNAMESPACE=kernels_avx2 -DOBJECTS="a.o;b.o" -P check_kernel_symbols.cmake
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND ${NM} -C --defined-only --extern-only ${object}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} could not read ${object}")
  endif()
  string(REPLACE "\n" ";" lines "${symbols}")
  foreach(line IN LISTS lines)
    # "address type name"; only names matter.
    if(NOT line MATCHES "^[0-9a-fA-F]* *[A-Za-z] (.*)$")
      continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    # mingw's pointers to data of other objects (for pseudo-relocations): no code.
    if(name MATCHES "^\\.refptr\\.")
      continue()
    endif()
    if(NOT name MATCHES "^${NAMESPACE}::" AND NOT name MATCHES "^(typeinfo|vtable) .*${NAMESPACE}::")
      list(APPEND strays "${object}: ${name}")
    endif()
  endforeach()
endforeach()
if(strays)
  list(JOIN strays "\n  " listed)
  message(FATAL_ERROR "symbols outside ${NAMESPACE}:\n  ${listed}")
endif()
message(STATUS "${NAMESPACE}: every external symbol inside the namespace")
