# Runs the FITS example on a fresh copy of examples/fits-nights: imports both FITS nights,
# runs fluxcombiner on them and exports the result as a FITS table, then does the whole
# job in FITS with combine, showing each command.
# Variables: FITS_TOOL, TOOL, SOURCE, WORKDIR.
file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}")
file(COPY "${SOURCE}/night1.fits" "${SOURCE}/night2.fits" "${SOURCE}/fluxcombiner.in"
     DESTINATION "${WORKDIR}")
message(STATUS "In ${WORKDIR}:")
foreach(step "import;night1.fits;night1.dat" "import;night2.fits;night2.dat" "run"
             "export;combined.dat;combined.fits;--flux-unit;erg/(s cm2 Angstrom)"
             "combine;night1.fits;night2.fits;combined-fits.fits;--weights;1.0;0.75")
  if(step STREQUAL "run")
    set(command "${TOOL}")
    set(shown "fluxcombiner")
  else()
    set(command "${FITS_TOOL};${step}")
    # Shown as a shell would take it: a word with blanks or parentheses between quotes.
    set(shown "fluxcombiner-fits")
    foreach(word IN LISTS step)
      if(word MATCHES "[ ()]")
        set(word "'${word}'")
      endif()
      string(APPEND shown " ${word}")
    endforeach()
  endif()
  message("  $ ${shown}")
  execute_process(COMMAND ${command} WORKING_DIRECTORY "${WORKDIR}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${shown} ended with status ${status}")
  endif()
endforeach()
file(STRINGS "${WORKDIR}/night1.dat" night1 LIMIT_COUNT 1)
file(STRINGS "${WORKDIR}/night2.dat" night2 LIMIT_COUNT 1)
file(STRINGS "${WORKDIR}/combined.dat" combined LIMIT_COUNT 1)
file(SIZE "${WORKDIR}/combined.fits" size)
message(STATUS "night1.dat begins: ${night1}")
message(STATUS "night2.dat begins: ${night2}")
message(STATUS "combined.dat begins: ${combined}")
file(SIZE "${WORKDIR}/combined-fits.fits" combined_size)
message(STATUS "combined.fits: ${size} bytes, a binary table with WAVELENGTH and FLUX")
message(STATUS "combined-fits.fits: ${combined_size} bytes, a binary table with WAVELENGTH, "
               "FLUX, UNCERTAINTY and MASK")
