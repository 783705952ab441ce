# The companion programs (fluxcombiner-report, fluxcombiner-fits, the Python module) are
# built where the Debian packages they need are installed. Where they are not, the program
# is left out with one line that names the packages, and its tests are reported as
# skipped; with FLUXCOMBINER_REQUIRE_COMPANIONS (the package preset), configure stops
# instead. What each needs is the file `packages`.

# The packages of NEED in the list that are not installed (all of them where dpkg cannot
# tell), as a space-separated text in the variable OUT.
function(fluxcombiner_missing_packages need out)
  execute_process(
    COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/install_packages.sh --missing ${need}
    OUTPUT_VARIABLE missing
    RESULT_VARIABLE status
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake/install_packages.sh has no need ${need}")
  endif()
  string(REPLACE "\n" " " missing "${missing}")
  set(${out} "${missing}" PARENT_SCOPE)
endfunction()

# The reason NEED is not met, for the messages: the packages missing, or that those
# installed do not serve this build (a 32-bit build with only the 64-bit libraries, say).
function(fluxcombiner_unmet need out)
  fluxcombiner_missing_packages(${need} missing)
  if(missing STREQUAL "")
    execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/install_packages.sh --list ${need}
                    OUTPUT_VARIABLE listed OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REPLACE "\n" " " listed "${listed}")
    set(${out} "its Debian packages (${listed}) are installed but do not serve this build"
        PARENT_SCOPE)
  else()
    set(${out} "it needs the Debian packages ${missing} (cmake/install_packages.sh ${need})"
        PARENT_SCOPE)
  endif()
endfunction()

# A test named NAME that is reported as skipped, saying WHY.
function(fluxcombiner_skipped_test name why)
  if(FLUXCOMBINER_TESTS)
    add_test(NAME ${name} COMMAND sh -c "echo \"$1\"; exit 77" sh "${why}")
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endfunction()

# PROGRAM, whose packages are those of the need of the same name, is not built: one line
# says so, and its tests are one skipped test, PROGRAM.left_out.
function(fluxcombiner_left_out program)
  fluxcombiner_unmet(${program} why)
  if(FLUXCOMBINER_REQUIRE_COMPANIONS)
    message(FATAL_ERROR "${program} cannot be built: ${why}")
  endif()
  message(STATUS "${program} is left out: ${why}")
  fluxcombiner_skipped_test(${program}.left_out "${program} is left out: ${why}")
endfunction()

# The tests WHAT of a program built, which need the packages of NEED, are skipped: one line
# says so, and they are one skipped test, NEED.left_out.
function(fluxcombiner_tests_left_out need what)
  fluxcombiner_unmet(${need} why)
  message(STATUS "${what} are skipped: ${why}")
  fluxcombiner_skipped_test(${need}.left_out "${what} are skipped: ${why}")
endfunction()
