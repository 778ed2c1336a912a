# The "Change HotSync Action" dialogs.
if(WIN32)
  set(DIALOG_SUPPORT dialog/ImportTable.cpp dialog/ConduitLibrary.cpp)

  # What needs no display: the resources, the import table, the argument checks of
  # CfgConduit and the entries' results when no dialog can be shown.
  add_executable(korvel-dialog-checks
    dialog/ActionResourcesTest.cpp
    dialog/ActionEntriesTest.cpp
    ${DIALOG_SUPPORT})
  target_link_libraries(korvel-dialog-checks PRIVATE korvel_test_main)
  add_dependencies(korvel-dialog-checks KorvelConduit)
  gtest_discover_tests(korvel-dialog-checks
    DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 600
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    PROPERTIES LABELS windows ${KORVEL_TEST_FIXTURES})

  # The dialogs themselves, opened through the entries and driven as a user would.
  # They need an X display: the fixture dialog-display starts a virtual one (Xvfb) and
  # boots a wine prefix of their own on it. Both dialogs carry the same title, so the
  # tests run one at a time.
  set(DIALOG_STATE ${CMAKE_BINARY_DIR}/dialog-display)
  set(DIALOG_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix-dialog)
  set(WINE_RUN ${CMAKE_BINARY_DIR}/wine-run.sh)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/../dialog/wine-display-run.sh.in ${CMAKE_BINARY_DIR}/wine-display-run.sh
                 @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                 WORLD_READ WORLD_EXECUTE)
  set(DIALOG_DISPLAY_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/../dialog/virtual-display.sh)
  add_test(NAME dialog-display-start
           COMMAND sh ${DIALOG_DISPLAY_SCRIPT} start ${DIALOG_STATE} ${DIALOG_WINE_PREFIX}
                   ${CMAKE_BINARY_DIR}/wine-display-run.sh)
  add_test(NAME dialog-display-stop
           COMMAND sh ${DIALOG_DISPLAY_SCRIPT} stop ${DIALOG_STATE} ${DIALOG_WINE_PREFIX}
                   ${CMAKE_BINARY_DIR}/wine-display-run.sh)
  set_tests_properties(dialog-display-start PROPERTIES
    FIXTURES_SETUP dialog-display LABELS dialog RUN_SERIAL TRUE TIMEOUT 600)
  set_tests_properties(dialog-display-stop PROPERTIES
    FIXTURES_CLEANUP dialog-display LABELS dialog RUN_SERIAL TRUE TIMEOUT 60)

  add_executable(korvel-dialog-tests
    dialog/ActionDialogTest.cpp
    dialog/ActionDialogHelpTest.cpp
    dialog/ActionDialogPicturesTest.cpp
    dialog/DialogFixture.cpp
    dialog/DialogDriver.cpp
    ${DIALOG_SUPPORT})
  target_link_libraries(korvel-dialog-tests PRIVATE korvel_test_main)
  add_dependencies(korvel-dialog-tests KorvelConduit)
  set_property(TARGET korvel-dialog-tests PROPERTY CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-display-run.sh)
  gtest_discover_tests(korvel-dialog-tests
    DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 600
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    PROPERTIES LABELS dialog RUN_SERIAL TRUE TIMEOUT 300 FIXTURES_REQUIRED dialog-display)
endif()

if(WIN32)
  # Holds one dialog open for scripts/screenshot-dialogs.sh.
  add_executable(korvel-dialog-show dialog/ShowDialog.cpp dialog/ConduitLibrary.cpp)
  target_include_directories(korvel-dialog-show PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR}/../dialog)
  add_dependencies(korvel-dialog-show KorvelConduit)
endif()
