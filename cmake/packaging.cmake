# What an install puts where, and the Debian package made of it
# (`cmake --workflow --preset package`: build/package/fluxcombiner_VERSION_ARCH.deb).

include(GNUInstallDirs)
option(FLUXCOMBINER_COMPRESS_MANUAL_PAGES "Install the manual pages compressed, as Debian does"
       OFF)

# Installs doc/NAME.1 with this build's version in its title line (the source pages name
# no version, so that the project's version is the only one).
function(fluxcombiner_install_manual_page name)
  set(source ${PROJECT_SOURCE_DIR}/doc/${name}.1)
  set(page ${PROJECT_BINARY_DIR}/man/${name}.1)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  string(REGEX REPLACE "^(\\.TH [^\n]*)\"fluxcombiner\"" "\\1\"fluxcombiner ${PROJECT_VERSION}\""
         versioned "${text}")
  if(versioned STREQUAL text)
    message(FATAL_ERROR "${source}: its first line is not a title line (.TH) naming the "
                        "source \"fluxcombiner\", where the version goes")
  endif()
  file(WRITE ${page}.new "${versioned}")
  configure_file(${page}.new ${page} COPYONLY)
  file(REMOVE ${page}.new)
  if(FLUXCOMBINER_COMPRESS_MANUAL_PAGES)
    add_custom_command(OUTPUT ${page}.gz
                       COMMAND gzip -9 --no-name --keep --force ${page}
                       DEPENDS ${page} VERBATIM)
    add_custom_target(manual_page_${name} ALL DEPENDS ${page}.gz)
    set(page ${page}.gz)
  endif()
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# The package: every program built and its manual page, and the Python module. The package
# preset builds every companion (FLUXCOMBINER_REQUIRE_COMPANIONS) and needs dpkg-shlibdeps
# and file for the Depends, which configure checks first.
option(FLUXCOMBINER_DEBIAN_PACKAGE "Configure for the Debian package (the package preset)" OFF)
if(FLUXCOMBINER_DEBIAN_PACKAGE)
  find_program(FLUXCOMBINER_DPKG_SHLIBDEPS dpkg-shlibdeps)
  find_program(FLUXCOMBINER_FILE file)
  if(NOT FLUXCOMBINER_DPKG_SHLIBDEPS OR NOT FLUXCOMBINER_FILE)
    fluxcombiner_unmet(package why)
    message(FATAL_ERROR "The Debian package cannot be made: ${why}")
  endif()
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fluxcombiner)
set(CPACK_PACKAGE_CONTACT "The fluxcombiner developers <maintainers@fluxcombiner.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "weighted average of two sampled spectra, computed exactly")
# The extended description, lines of at most 79 characters once dpkg indents them by one.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "fluxcombiner reads the control file fluxcombiner.in in its working\n"
    "directory and writes the weighted average of the two spectra it names, on\n"
    "the first spectrum's abscissae. Companions: fluxcombiner-report (what a run\n"
    "does, in words, JSON or a picture), fluxcombiner-fits (FITS import and\n"
    "export), fluxcombiner-many (runs in many directories) and the Python module\n"
    "fluxcombiner.")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# Depends: the shared libraries' packages, from dpkg-shlibdeps, then the interpreter the
# module is built for, numpy, and ssh for fluxcombiner-many.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(depends openssh-client)
if(TARGET _fluxcombiner)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_FOUND)
    math(EXPR next_minor "${Python3_VERSION_MINOR} + 1")
    set(python "${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}")
    list(PREPEND depends
         "python3 (>= ${python}~)" "python3 (<< ${Python3_VERSION_MAJOR}.${next_minor})"
         python3-numpy)
  endif()
endif()
list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-astropy")
# The Python package's bytecode is compiled at install and removed at removal, as Debian's
# own Python packages do, so that removal leaves nothing behind.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/cmake/debian/postinst ${PROJECT_SOURCE_DIR}/cmake/debian/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/strip_comments.cmake)
set(CPACK_FLUXCOMBINER_OBJCOPY ${CMAKE_OBJCOPY})
# What Debian asks of every package, in /usr/share/doc/fluxcombiner: the copyright file
# (machine-readable, DEP-5) and the changelog, compressed as dpkg-deb expects; and the
# lintian tags the package carries on purpose, each with its reason.
if(FLUXCOMBINER_DEBIAN_PACKAGE)
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog latest LIMIT_COUNT 1)
  if(NOT latest MATCHES "^fluxcombiner \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "cmake/debian/changelog begins with '${latest}', not with an entry "
                        "for version ${PROJECT_VERSION}")
  endif()
  set(changelog ${PROJECT_BINARY_DIR}/debian/changelog)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog ${changelog} COPYONLY)
  add_custom_command(OUTPUT ${changelog}.gz
                     COMMAND gzip -9 --no-name --keep --force ${changelog}
                     DEPENDS ${changelog} VERBATIM)
  add_custom_target(debian_changelog ALL DEPENDS ${changelog}.gz)
  set(docdir ${CMAKE_INSTALL_DATADIR}/doc/fluxcombiner)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${changelog}.gz DESTINATION ${docdir})
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME fluxcombiner)
endif()
include(CPack)
