# The ZIP a Windows user installs (cpack in build/windows): the conduit, the workbook
# tool and a short install text, and nothing else: never the emulated sync20.dll or
# hslog20.dll, nor the test programs.
configure_file(${CMAKE_SOURCE_DIR}/packaging/INSTALL.txt.in ${CMAKE_BINARY_DIR}/package/INSTALL.txt
               @ONLY NEWLINE_STYLE CRLF)
install(TARGETS KorvelConduit korvel-export RUNTIME DESTINATION . LIBRARY DESTINATION . COMPONENT conduit)
install(FILES ${CMAKE_BINARY_DIR}/package/INSTALL.txt DESTINATION . COMPONENT conduit)

set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_NAME KorvelConduit)
set(CPACK_PACKAGE_VENDOR "Korvel")
set(CPACK_PACKAGE_FILE_NAME KorvelConduit-${PROJECT_VERSION}-win32)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
