# The Debian package of the Linux front ends, made from their stripped
# files in dist/ and checked with lintian before it lands there:
#   cmake --build build/native --target debian-package
find_program(PELK_DPKG dpkg)
set(PELK_DEBIAN_ARCHITECTURE amd64)
if(PELK_DPKG)
  execute_process(COMMAND ${PELK_DPKG} --print-architecture
    OUTPUT_VARIABLE PELK_DEBIAN_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
set(PELK_DEBIAN_PACKAGE "${PELK_DIST_DIR}/pelk_${PROJECT_VERSION}_${PELK_DEBIAN_ARCHITECTURE}.deb")

# The VapourSynth plugin goes in when this tree builds one.
set(pelk_vapoursynth_file "")
if(TARGET pelk_vapoursynth)
  set(pelk_vapoursynth_file $<TARGET_FILE:pelk_vapoursynth>)
endif()

set(pelk_avisynth_file "")
if(TARGET pelk_avisynth)
  set(pelk_avisynth_file $<TARGET_FILE:pelk_avisynth>)
endif()

add_custom_target(debian-package
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/debian/make-package.sh
    ${PELK_DEBIAN_PACKAGE}
    ${CMAKE_BINARY_DIR}/debian-package
    ${PROJECT_VERSION}
    ${PELK_SOURCE_DATE_EPOCH_FILE}
    $<TARGET_FILE:pelk>
    $<TARGET_FILE:pelk_frei0r>
    ${PELK_KDENLIVE_EFFECT}
    ${CMAKE_SOURCE_DIR}/virtualdub/resources/Pelk.txt
    ${pelk_vapoursynth_file}
    ${pelk_avisynth_file}
  COMMENT "Packing ${PELK_DEBIAN_PACKAGE}"
  VERBATIM)
add_dependencies(debian-package pelk pelk_frei0r pelk_build_info)
if(TARGET pelk_vapoursynth)
  add_dependencies(debian-package pelk_vapoursynth)
endif()
if(TARGET pelk_avisynth)
  add_dependencies(debian-package pelk_avisynth)
endif()
