# dist/SHA256SUMS: the SHA-256 of every file a user downloads, for
#   cd dist && sha256sum -c SHA256SUMS
# Written after the zip and the package (scripts/build-all.sh does it last).
#   cmake --build build/native --target checksums
set(PELK_CHECKSUMS_FILE "${PELK_DIST_DIR}/SHA256SUMS")
set(PELK_RELEASE_FILES
  ${PELK_WINDOWS_ZIP_ENTRIES}
  Pelk-${PROJECT_VERSION}-VirtualDub.zip
  pelk_${PROJECT_VERSION}_${PELK_DEBIAN_ARCHITECTURE}.deb
  bin/pelk
  lib/frei0r-1/pelk.so
  share/kdenlive/effects/frei0r_pelk.xml)
if(TARGET pelk_vapoursynth)
  list(APPEND PELK_RELEASE_FILES lib/vapoursynth/$<TARGET_FILE_NAME:pelk_vapoursynth>)
endif()
if(TARGET pelk_avisynth)
  list(APPEND PELK_RELEASE_FILES lib/avisynth/$<TARGET_FILE_NAME:pelk_avisynth>)
endif()

add_custom_target(checksums
  COMMAND ${CMAKE_COMMAND}
    -DDIST_DIR=${PELK_DIST_DIR}
    -DOUTPUT=${PELK_CHECKSUMS_FILE}
    "-DFILES=${PELK_RELEASE_FILES}"
    -P ${CMAKE_CURRENT_LIST_DIR}/write_checksums.cmake
  COMMENT "Writing ${PELK_CHECKSUMS_FILE}"
  VERBATIM)
