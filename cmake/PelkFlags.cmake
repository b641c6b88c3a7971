# Compiler settings shared by every target of ours.
#
# The work tables must come out bit for bit as plain IEEE double arithmetic
# gives them: no fused multiply-add contraction, no fast-math, and on 32-bit
# x86 SSE2 instead of the x87 unit's extended precision.
set(PELK_WARNINGS -Wall -Wextra -Wpedantic -Werror)
set(PELK_FLOAT_FLAGS -ffp-contract=off -fno-fast-math)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
  list(APPEND PELK_FLOAT_FLAGS -msse2 -mfpmath=sse)
endif()

# x86 builds carry SSE2 and AVX2 copies of the filter's kernels besides the
# portable one. Only those copies get PELK_AVX2_FLAGS. mingw-w64's GCC does
# not align the stack to 32 bytes, so aligned AVX moves of spilled registers
# could fault on Windows: the assembler turns every aligned vector move into
# an unaligned one there (VEX loads and stores carry no alignment demand).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86|x86_64|AMD64|amd64)$")
  set(PELK_X86 ON)
  set(PELK_AVX2_FLAGS -mavx2)
  if(WIN32)
    list(APPEND PELK_AVX2_FLAGS -Wa,-muse-unaligned-vector-move)
  endif()
endif()

if(PELK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Applies our warning and floating-point settings to one target.
function(pelk_target_flags target)
  target_compile_options(${target} PRIVATE ${PELK_WARNINGS} ${PELK_FLOAT_FLAGS})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()

# Sends a built program or module to dist/<subdir>, stripped.
function(pelk_dist target subdir)
  if(PELK_WRITE_DIST)
    set_target_properties(${target} PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY "${PELK_DIST_DIR}/${subdir}"
      LIBRARY_OUTPUT_DIRECTORY "${PELK_DIST_DIR}/${subdir}")
    pelk_split_debug(${target} ${subdir})
  endif()
endfunction()
