# korvel-host.exe (the target is made in CMakeLists.txt): the HotSync command shared
# with korvel-hotsync, CLI11 and the image checks of the database file library.
if(WIN32)
  # CLI11 is one set of portable headers; the cross compiler gets them alone, without
  # the rest of the build machine's /usr/include.
  find_path(KORVEL_CLI11_DIR CLI/CLI.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(KORVEL_CLI11_INCLUDE ${CMAKE_BINARY_DIR}/cli11-include)
  file(MAKE_DIRECTORY ${KORVEL_CLI11_INCLUDE})
  file(CREATE_LINK ${KORVEL_CLI11_DIR}/CLI ${KORVEL_CLI11_INCLUDE}/CLI SYMBOLIC)

  target_sources(korvel-host PRIVATE ${CMAKE_CURRENT_LIST_DIR}/HotSyncCommand.cpp)
  target_include_directories(korvel-host SYSTEM PRIVATE ${KORVEL_CLI11_INCLUDE})
  target_link_libraries(korvel-host PRIVATE korvel_pdb korvel_version)
  # The bundled sample when the program is not run from <build>/bin: the source tree
  # as wine's drive Z: shows it.
  target_compile_definitions(korvel-host PRIVATE
    KORVEL_SAMPLE_HANDHELD="Z:${CMAKE_SOURCE_DIR}/examples/sample-handheld")
endif()
