# korvel-export and korvel-hotsync --workbook from outside, their files read by
# independent programs: openpyxl (Debian's /usr/bin/python3) and LibreOffice headless.
if(WIN32)
  return()
endif()

set(EXPORTS_CHECK ${CMAKE_CURRENT_LIST_DIR}/../exports/check_export.py)
set(EXPORTS_WORK ${CMAKE_BINARY_DIR}/exports-tests)

function(exports_test name case)
  add_test(NAME ${name}
    COMMAND /usr/bin/python3 ${EXPORTS_CHECK} ${case} --export $<TARGET_FILE:korvel-export>
            --hotsync $<TARGET_FILE:korvel-hotsync> --work ${EXPORTS_WORK}/${case}
            --sample ${CMAKE_SOURCE_DIR}/examples/sample-handheld ${ARGN})
  set_tests_properties(${name} PROPERTIES LABELS exports TIMEOUT 300 FAIL_REGULAR_EXPRESSION "FAILED:")
endfunction()

exports_test(korvel-export-writes-the-sample sample)
exports_test(korvel-export-matches-the-hotsync-export-on-random-images random --seeds 20)
exports_test(korvel-export-handles-odd-names-texts-and-numbers edge)
exports_test(korvel-export-writes-an-empty-log empty)
exports_test(korvel-export-continues-the-log-on-further-sheets split)
exports_test(korvel-export-leaves-out-sheets-past-the-open-file-limit open-files)
exports_test(korvel-export-refuses-bad-input-and-keeps-the-old-file refuse)
exports_test(korvel-hotsync-writes-the-workbook-after-an-export hotsync-workbook)
# LibreOffice runs with a profile of its own in the test's directory, so parallel runs
# do not share one; skipped when it is not installed.
exports_test(korvel-export-opens-in-libreoffice libreoffice)
set_tests_properties(korvel-export-opens-in-libreoffice PROPERTIES LABELS "exports;libreoffice"
                     SKIP_REGULAR_EXPRESSION "SKIPPED:")

# The sheet-name rules, case by case.
file(GLOB EXPORTS_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../exports/*.cpp)
add_executable(korvel-exports-tests ${EXPORTS_TEST_SOURCES})
target_link_libraries(korvel-exports-tests PRIVATE korvel_exports korvel_test_main)
gtest_discover_tests(korvel-exports-tests
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  PROPERTIES LABELS exports)
