# What a Windows user installs (cpack in build/windows): the setup program
# KorvelConduit-VERSION-setup.exe (NSIS, packaging/KorvelConduit.nsi) and the ZIP of the
# same files, for those who prefer it: the conduit, the workbook tool and the install
# text, and nothing else: never the emulated sync20.dll or hslog20.dll, nor the test
# programs.
configure_file(${CMAKE_SOURCE_DIR}/packaging/INSTALL.txt.in ${CMAKE_BINARY_DIR}/package/KorvelConduit-INSTALL.txt
               @ONLY NEWLINE_STYLE CRLF)
install(TARGETS KorvelConduit korvel-export RUNTIME DESTINATION . LIBRARY DESTINATION . COMPONENT conduit)
install(FILES ${CMAKE_BINARY_DIR}/package/KorvelConduit-INSTALL.txt DESTINATION . COMPONENT conduit)

set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_NAME KorvelConduit)
# The publisher of the uninstall entry, as the .deb's maintainer (a placeholder).
set(CPACK_PACKAGE_VENDOR "Korvel Conduit developers")
set(CPACK_PACKAGE_FILE_NAME KorvelConduit-${PROJECT_VERSION}-win32)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
find_program(KORVEL_MAKENSIS makensis)
if(NOT KORVEL_MAKENSIS)
  message(FATAL_ERROR "makensis is missing (Debian's nsis): run scripts/setup.sh")
endif()
set(CPACK_KORVEL_MAKENSIS ${KORVEL_MAKENSIS})
set(CPACK_KORVEL_VERSION ${PROJECT_VERSION})
set(CPACK_KORVEL_SETUP_SCRIPT ${CMAKE_SOURCE_DIR}/packaging/KorvelConduit.nsi)
set(CPACK_KORVEL_SETUP_NAME KorvelConduit-${PROJECT_VERSION}-setup.exe)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/SetupProgram.cmake)
include(CPack)
