# Tests of a host the build cannot reach never vanish in silence: a host the
# tests need and cannot find stops the configure, and a host left out on
# purpose (its PELK_<HOST>_TESTS switch set OFF) leaves one test that CTest
# reports as skipped, so that a count of passed tests cannot hide it.

# Adds the skipped test PREFIX.LeftOut, saying why.
function(pelk_tests_left_out prefix reason)
  add_test(NAME ${prefix}.LeftOut
    COMMAND ${CMAKE_COMMAND} -E echo "${prefix} tests left out: ${reason}")
  set_tests_properties(${prefix}.LeftOut PROPERTIES SKIP_REGULAR_EXPRESSION "tests left out")
endfunction()

# Stops the configure: the tests of PREFIX need what is MISSING; SWITCH OFF
# leaves them out.
function(pelk_tests_need prefix missing switch)
  message(FATAL_ERROR "The ${prefix} tests need ${missing}. Make it, or configure with "
                      "-D${switch}=OFF to leave them out (they are then reported as skipped).")
endfunction()
