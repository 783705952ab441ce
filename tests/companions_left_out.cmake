# A configure of the project where the libraries of the companion programs are not found
# (CMAKE_DISABLE_FIND_PACKAGE_*): it must pass, leave each companion out with one line, and
# give each a test reported as skipped; with FLUXCOMBINER_REQUIRE_COMPANIONS it must stop.
# usage: cmake -DSOURCE=<source dir> -DWORK=<empty scratch dir> -P companions_left_out.cmake
cmake_minimum_required(VERSION 3.25)

set(hidden -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON
           -DCMAKE_DISABLE_FIND_PACKAGE_pybind11=ON)
set(left_out fluxcombiner-report fluxcombiner-fits python-module)
file(REMOVE_RECURSE "${WORK}")

execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${WORK}/build" ${hidden}
                        -DFLUXCOMBINER_TESTS=ON
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configure failed where the companions' libraries are missing:\n${err}")
endif()
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} -N WORKING_DIRECTORY "${WORK}/build"
                OUTPUT_VARIABLE tests)
foreach(program IN LISTS left_out)
  string(REGEX MATCHALL "-- ${program} is left out: [^\n]*" lines "${out}")
  list(LENGTH lines count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "configure said ${count} times that ${program} is left out:\n${out}")
  endif()
  if(NOT tests MATCHES ": ${program}\\.left_out\n")
    message(FATAL_ERROR "no test ${program}.left_out:\n${tests}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} -R "\\.left_out$" WORKING_DIRECTORY "${WORK}/build"
                RESULT_VARIABLE status OUTPUT_VARIABLE run)
if(NOT status EQUAL 0 OR NOT run MATCHES "fluxcombiner-fits\\.left_out[^\n]*Skipped")
  message(FATAL_ERROR "the tests of the programs left out are not reported as skipped:\n${run}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${WORK}/required" ${hidden}
                        -DFLUXCOMBINER_TESTS=OFF -DFLUXCOMBINER_REQUIRE_COMPANIONS=ON
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0 OR NOT err MATCHES "fluxcombiner-report cannot be built")
  message(FATAL_ERROR "configure with FLUXCOMBINER_REQUIRE_COMPANIONS went on without "
                      "fluxcombiner-report:\n${err}")
endif()
file(REMOVE_RECURSE "${WORK}")
