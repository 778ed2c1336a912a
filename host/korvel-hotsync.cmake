# korvel-hotsync: one HotSync of the conduit against an emulated handheld (native).
if(NOT WIN32)
  find_package(CLI11 REQUIRED)
  add_executable(korvel-hotsync ${CMAKE_CURRENT_LIST_DIR}/korvel-hotsync.cpp ${CMAKE_CURRENT_LIST_DIR}/HotSyncCommand.cpp)
  target_link_libraries(korvel-hotsync PRIVATE korvel_core korvel_pdb korvel_version korvel_exports CLI11::CLI11)
  target_include_directories(korvel-hotsync PRIVATE ${CMAKE_SOURCE_DIR})
  # Where the bundled sample is when the program is not run from <build>/bin.
  target_compile_definitions(korvel-hotsync PRIVATE
    KORVEL_SAMPLE_HANDHELD="${CMAKE_SOURCE_DIR}/examples/sample-handheld")
endif()
