# Writes, for each case of CASES (pelk_planes_cases.txt), the source frames
# N.source.raw and the frames pelk makes of them, N.pelk.raw, both as
# ffmpeg's raw planes of the case's format, into OUT, numbered from 0 in the
# order of the cases, for the plugin tests to compare with.
#   cmake -DPELK=... -DFFMPEG=... -DCASES=... -DOUT=... -P pelk_planes_frames.cmake
cmake_minimum_required(VERSION 3.20)
foreach(variable PELK FFMPEG CASES OUT)
  if(NOT ${variable})
    message(FATAL_ERROR "pelk_planes_frames: -D${variable}= is missing")
  endif()
endforeach()

file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
file(STRINGS "${CASES}" lines REGEX "^[^#]")
set(index 0)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([0-9]+)x([0-9]+) +([0-9]+) +([a-z0-9]+) *\\|([^|]*)\\|([^|]*)\\|")
    message(FATAL_ERROR "pelk_planes_frames: ${CASES}: not a case: ${line}")
  endif()
  set(width ${CMAKE_MATCH_1})
  set(height ${CMAKE_MATCH_2})
  set(size ${width}x${height})
  set(frames ${CMAKE_MATCH_3})
  set(format ${CMAKE_MATCH_4})
  separate_arguments(tags UNIX_COMMAND "${CMAKE_MATCH_5}")
  separate_arguments(options UNIX_COMMAND "${CMAKE_MATCH_6}")
  # pelk filters the colour planes; alpha is the plugin's to pass through.
  string(REGEX REPLACE "^yuva" "yuv" colour "${format}")
  string(REGEX REPLACE "^gbrap" "gbrp" colour "${colour}")
  set(source "${OUT}/${index}.source.raw")
  set(coded "${OUT}/${index}.source.mkv")
  set(filtered "${OUT}/${index}.pelk.mkv")
  foreach(step make code filter read)
    if(step STREQUAL "make")
      # The test picture in RGB before the cut, so that odd sizes stay
      # exact; the grain differs from frame to frame.
      set(command "${FFMPEG}" -nostdin -v error -f lavfi
        -i "testsrc2=size=1920x1080:rate=25,format=gbrp,crop=${width}:${height}:0:0,noise=alls=30:allf=t,format=${format}"
        -frames:v ${frames} -f rawvideo -pix_fmt ${format} -y "${source}")
    elseif(step STREQUAL "code")
      set(command "${FFMPEG}" -nostdin -v error -f rawvideo -pix_fmt ${format} -s ${size}
        -i "${source}" -pix_fmt ${colour} ${tags} -c:v ffv1 -y "${coded}")
    elseif(step STREQUAL "filter")
      set(command "${PELK}" --quiet ${options} "${coded}" "${filtered}")
    else()
      set(command "${FFMPEG}" -nostdin -v error -i "${filtered}" -f rawvideo -pix_fmt ${colour}
        -y "${OUT}/${index}.pelk.raw")
    endif()
    execute_process(COMMAND ${command} RESULT_VARIABLE result ERROR_VARIABLE messages)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "pelk_planes_frames: ${step} failed (${result}) for ${line}:\n${messages}")
    endif()
  endforeach()
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUT}/complete" "${index} cases\n")
