# Writes, for each case of CASES (pelk_raw_cases.txt), the source frames
# N.source.bgr0 and pelk --raw's frames N.pelk.bgr0 into OUT, numbered from 0
# in the order of the cases, for the plugin tests to compare with.
#   cmake -DPELK=... -DFFMPEG=... -DCASES=... -DOUT=... -P pelk_raw_frames.cmake
foreach(variable PELK FFMPEG CASES OUT)
  if(NOT ${variable})
    message(FATAL_ERROR "pelk_raw_frames: -D${variable}= is missing")
  endif()
endforeach()

file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
file(STRINGS "${CASES}" lines REGEX "^[^#]")
set(index 0)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([0-9]+)x([0-9]+) +([0-9]+) +[A-Z0-9]+ *\\|([^|]*)\\|")
    message(FATAL_ERROR "pelk_raw_frames: ${CASES}: not a case: ${line}")
  endif()
  set(width ${CMAKE_MATCH_1})
  set(height ${CMAKE_MATCH_2})
  set(frames ${CMAKE_MATCH_3})
  separate_arguments(options UNIX_COMMAND "${CMAKE_MATCH_4}")
  set(source "${OUT}/${index}.source.bgr0")
  set(filtered "${OUT}/${index}.pelk.bgr0")
  # The test picture in RGB before the cut, so that odd sizes stay exact;
  # the grain differs from frame to frame.
  execute_process(
    COMMAND "${FFMPEG}" -nostdin -v error -f lavfi
      -i "testsrc2=size=1920x1080:rate=25,format=gbrp,crop=${width}:${height}:0:0,noise=alls=30:allf=t"
      -frames:v ${frames} -pix_fmt bgr0 -f rawvideo -y "${source}"
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "pelk_raw_frames: ffmpeg failed (${result}) for ${line}")
  endif()
  execute_process(
    COMMAND "${PELK}" --quiet ${options} --raw ${width}x${height}
    INPUT_FILE "${source}" OUTPUT_FILE "${filtered}" RESULT_VARIABLE result
    # Its warnings about values out of range are expected here.
    ERROR_VARIABLE messages)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "pelk_raw_frames: pelk failed (${result}) for ${line}:\n${messages}")
  endif()
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUT}/complete" "${index} cases\n")
