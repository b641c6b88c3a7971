# What makes the shipped files release files: the same bytes from every
# build of the same sources wherever they lie, debug information kept apart
# from the files users get, and the version and commit each file carries.

# No build folder or source folder in the binaries: __FILE__, debug
# information and the compilation folder name them relative to the top of
# the sources. The build tree comes last, as the later map wins where both
# match (a build tree inside the sources).
add_compile_options(
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.>"
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=build>")
# Release trees build with debug information, which pelk_split_debug then
# moves out of the shipped files; -g changes no generated code.
if(PELK_WRITE_DIST)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-g>")
endif()
# PE files carry a link time in their header unless told not to, and the
# linker picks a DLL's preferred load address from a hash of its output
# path unless given the default one.
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp -Wl,--disable-auto-image-base)
endif()

# Moves the debug information of a built program or module out of it into
# build/<tree>/debug/<subdir>/<file>.debug and leaves a debug link to it, so
# a debugger given that folder finds it again. Sanitizer and fuzzing trees
# (which write nothing into dist/) keep theirs in place for their reports.
function(pelk_split_debug target subdir)
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "objcopy is missing (Debian package binutils): it strips ${target}")
  endif()
  get_target_property(type ${target} TYPE)
  # A shared object keeps the symbols its dynamic linking needs. The
  # compiler's name in .comment is of no use to the ELF files' users.
  if(type STREQUAL "EXECUTABLE" OR WIN32)
    set(strip --strip-all)
  else()
    set(strip --strip-unneeded)
  endif()
  if(NOT WIN32)
    list(APPEND strip --remove-section=.comment)
  endif()
  set(debug_dir "${CMAKE_BINARY_DIR}/debug/${subdir}")
  set(debug_file "${debug_dir}/$<TARGET_FILE_NAME:${target}>.debug")
  # objcopy writes the time of day into a PE header unless this says
  # otherwise; 0 is what the linker leaves there.
  set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_OBJCOPY})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory "${debug_dir}"
    COMMAND ${objcopy} --only-keep-debug "$<TARGET_FILE:${target}>" "${debug_file}"
    COMMAND ${objcopy} ${strip} "--add-gnu-debuglink=${debug_file}" "$<TARGET_FILE:${target}>"
    COMMENT "Moving the debug information of ${target} to ${debug_file}"
    VERBATIM)
  set_target_properties(${target} PROPERTIES PELK_DEBUG_DIR "${debug_dir}")
endfunction()

# The version and the commit the binaries carry, and the time stamp the zip
# and the package give their files, worked out anew at every build so a new
# commit shows without configuring again. A build outside git shows the
# commit as "unknown" unless PELK_BUILD_COMMIT names it.
set(PELK_BUILD_COMMIT "" CACHE STRING "Commit to record in the binaries (default: from git)")
set(PELK_BUILD_INFO_HEADER "${CMAKE_BINARY_DIR}/generated/pelk_build_info.h")
set(PELK_SOURCE_DATE_EPOCH_FILE "${CMAKE_BINARY_DIR}/generated/source_date_epoch")
add_custom_target(pelk_build_info
  COMMAND ${CMAKE_COMMAND}
    -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
    -DVERSION=${PROJECT_VERSION}
    -DCOMMIT=${PELK_BUILD_COMMIT}
    -DHEADER=${PELK_BUILD_INFO_HEADER}
    -DEPOCH_FILE=${PELK_SOURCE_DATE_EPOCH_FILE}
    -P ${CMAKE_CURRENT_LIST_DIR}/write_build_info.cmake
  BYPRODUCTS ${PELK_BUILD_INFO_HEADER} ${PELK_SOURCE_DATE_EPOCH_FILE}
  COMMENT "Reading the commit"
  VERBATIM)

# Gives a target the build information header, as "generated/pelk_build_info.h".
function(pelk_use_build_info target)
  add_dependencies(${target} pelk_build_info)
  target_include_directories(${target} PRIVATE "${CMAKE_BINARY_DIR}")
endfunction()
