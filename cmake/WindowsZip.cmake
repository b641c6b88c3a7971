# The Windows part of dist/ as one zip a VirtualDub user unpacks into the
# host's folder: the 32-bit module and its help text under plugins/, the
# 64-bit ones under plugins64/, and beside them the AviSynth+ plugins,
# avisynth/Pelk.dll (32-bit) and avisynth64/Pelk.dll, for AviSynth+'s
# plugin folders. The Windows trees build those files; this
# target only packs them, and fails naming what is missing.
#   cmake --build build/native --target windows-zip
set(PELK_WINDOWS_ZIP "${PELK_DIST_DIR}/Pelk-${PROJECT_VERSION}-VirtualDub.zip")
set(PELK_WINDOWS_ZIP_ENTRIES
  plugins/Pelk.vdf plugins/Pelk.txt plugins64/Pelk.vdf plugins64/Pelk.txt
  avisynth/Pelk.dll avisynth64/Pelk.dll)

add_custom_target(windows-zip
  COMMAND ${CMAKE_COMMAND}
    -DDIST_DIR=${PELK_DIST_DIR}
    -DZIP=${PELK_WINDOWS_ZIP}
    "-DENTRIES=${PELK_WINDOWS_ZIP_ENTRIES}"
    -DEPOCH_FILE=${PELK_SOURCE_DATE_EPOCH_FILE}
    -P ${CMAKE_CURRENT_LIST_DIR}/pack_windows_zip.cmake
  COMMENT "Packing ${PELK_WINDOWS_ZIP}"
  VERBATIM)
add_dependencies(windows-zip pelk_build_info)
