# Install rules and the package of the Linux tools (cpack -G DEB from the native preset):
# korvel-export, korvel-handheld, korvel-hotsync with the korvel-export it runs beside
# it, the sample handheld (found from the installed programs' own place) and a manual
# page for each, made by help2man from the program's --help.
#
# The package's settings are per build: a generator for another build (a ZIP of the
# Windows one, say) goes in a branch of its own below, beside the DEB's.
if(WIN32)
  include(${CMAKE_SOURCE_DIR}/cmake/WindowsPackage.cmake)  # the ZIP a Windows user installs
  return()
endif()
if(KORVEL_SANITIZE)
  return()
endif()

include(GNUInstallDirs)
set(KORVEL_PACKAGE_NAME korvel-tools)
set(KORVEL_TOOLS korvel-export korvel-handheld korvel-hotsync)
set(KORVEL_PACKAGE_MAINTAINER "Korvel Conduit developers <korvel-conduit@example.org>" CACHE STRING
    "The package's maintainer, \"NAME <ADDRESS>\"")
set(KORVEL_PACKAGE_LICENSE "not-yet-chosen" CACHE STRING "The licence's short name in the package's copyright file")
set(KORVEL_PACKAGE_LICENSE_TEXT "The authors have not yet chosen the terms under which this software may be copied." CACHE STRING
    "The licence's text in the package's copyright file")

install(TARGETS ${KORVEL_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The compilers' version notes (.comment) serve no one in an installed program; they go
# after the strip (CPACK_STRIP_FILES strips while installing the targets, above).
if(NOT CMAKE_OBJCOPY)
  message(FATAL_ERROR "objcopy is missing: the installed programs would keep their .comment section")
endif()
foreach(tool IN LISTS KORVEL_TOOLS)
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${tool}\"
                  COMMAND_ERROR_IS_FATAL ANY)")
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/examples/sample-handheld/Korvel_Data.pdb
              ${CMAKE_SOURCE_DIR}/examples/sample-handheld/Korvel_Data.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/${KORVEL_PACKAGE_NAME}/sample-handheld)
# The settings file a user copies into a HotSync folder to declare the units.
install(FILES ${CMAKE_SOURCE_DIR}/examples/Korvel.ini DESTINATION ${CMAKE_INSTALL_DATADIR}/${KORVEL_PACKAGE_NAME})

# The manual pages, from --help and --version; gzip -n, so that a rebuild gives the same bytes.
# help2man runs each program through tool-help.sh, which takes the command-line library's
# own notation and the exit-status footer out of --help (cmake/man/help-text.sed); the
# sections --help cannot give come from cmake/man/, the exit statuses' one table from
# exit-status.h2m.
find_program(KORVEL_HELP2MAN help2man REQUIRED)
find_program(KORVEL_GZIP gzip REQUIRED)
set(KORVEL_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(KORVEL_MAN_SOURCE ${CMAKE_SOURCE_DIR}/cmake/man)
set(korvel-export_SUMMARY "write the Korvel exercise log of a handheld backup as a workbook or CSV")
set(korvel-handheld_SUMMARY "build handheld database files from JSON, dump and check them")
set(korvel-hotsync_SUMMARY "run one HotSync of the Korvel conduit against an emulated handheld")
set(pages)
foreach(tool IN LISTS KORVEL_TOOLS)
  set(page ${KORVEL_MAN_DIR}/${tool}.1)
  # Named as the program, so that help2man takes the name it would from the program.
  set(help ${KORVEL_MAN_DIR}/help/${tool})
  file(GENERATE OUTPUT ${help}
    CONTENT "#!/bin/sh\nexec sh '${KORVEL_MAN_SOURCE}/tool-help.sh' '${KORVEL_MAN_SOURCE}/help-text.sed' '$<TARGET_FILE:${tool}>' \"$@\"\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KORVEL_MAN_DIR}
    COMMAND ${KORVEL_HELP2MAN} --no-info --section=1 --name=${${tool}_SUMMARY}
            --include=${KORVEL_MAN_SOURCE}/${tool}.h2m --include=${KORVEL_MAN_SOURCE}/exit-status.h2m
            --output=${page} ${help}
    COMMAND ${KORVEL_GZIP} -9nf ${page}
    DEPENDS ${tool} ${help} ${KORVEL_MAN_SOURCE}/${tool}.h2m ${KORVEL_MAN_SOURCE}/exit-status.h2m
            ${KORVEL_MAN_SOURCE}/help-text.sed ${KORVEL_MAN_SOURCE}/tool-help.sh
    COMMENT "Making the manual page of ${tool}"
    VERBATIM)
  list(APPEND pages ${page}.gz)
endforeach()
add_custom_target(korvel-man-pages ALL DEPENDS ${pages})
install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The copyright file and the changelog a Debian package carries.
set(KORVEL_DOC_DIR ${CMAKE_BINARY_DIR}/package-doc)
# korvel-export holds the workbook library: its copyright and licences follow ours, from
# its source package, with its files named under libxlsxwriter/.
file(READ ${CMAKE_SOURCE_DIR}/cmake/debian/copyright.in korvel_copyright)
string(CONFIGURE "${korvel_copyright}" korvel_copyright @ONLY)
file(READ ${KORVEL_XLSXWRITER_SOURCE}/debian/copyright korvel_library_copyright)
string(FIND "${korvel_library_copyright}" "\n\n" korvel_header_end)  # past its header paragraph
math(EXPR korvel_header_end "${korvel_header_end} + 2")
string(SUBSTRING "${korvel_library_copyright}" ${korvel_header_end} -1 korvel_library_copyright)
string(REGEX REPLACE "(^|\n)Files:[ \t]+" "\\1Files: libxlsxwriter/" korvel_library_copyright "${korvel_library_copyright}")
file(GENERATE OUTPUT ${KORVEL_DOC_DIR}/copyright CONTENT "${korvel_copyright}\n${korvel_library_copyright}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/debian/copyright.in
             ${KORVEL_XLSXWRITER_SOURCE}/debian/copyright)
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/changelog.in ${KORVEL_DOC_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${KORVEL_DOC_DIR}/changelog.gz
  COMMAND ${KORVEL_GZIP} -9nkf ${KORVEL_DOC_DIR}/changelog
  DEPENDS ${KORVEL_DOC_DIR}/changelog
  VERBATIM)
add_custom_target(korvel-package-doc ALL DEPENDS ${KORVEL_DOC_DIR}/changelog.gz)
install(FILES ${KORVEL_DOC_DIR}/copyright ${KORVEL_DOC_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${KORVEL_PACKAGE_NAME})

# What every generator shares.
set(CPACK_PACKAGE_NAME ${KORVEL_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Korvel Conduit developers")
set(CPACK_PACKAGE_CONTACT ${KORVEL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})  # all four parts, as --version says
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tools for the Korvel exercise log of a Palm OS handheld")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE "")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
# The extended description, below the summary, in lines of under 80 characters.
set(CPACK_PACKAGE_DESCRIPTION "korvel-export writes the exercise log of a handheld backup as a typed
workbook with a chart per exercise, as CSV for analysis tools, or as the
HotSync's own export. korvel-hotsync runs one HotSync of the conduit's
code against an emulated handheld, a folder of .pdb files, and writes the
export and the backup; korvel-handheld builds such files from JSON and
dumps them back. A sample handheld comes with the package.")
include(CPack)
