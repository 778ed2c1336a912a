# The whole HotSync under faults, natively: korvel-hotsync driven as a child process
# (injected write failures and aborts, a full tmpfs, kill -9, a misbehaving handheld),
# and valgrind over the end-to-end run.
if(WIN32)
  return()
endif()

file(GLOB RELIABILITY_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../reliability/*.cpp)
add_executable(korvel-reliability-tests ${RELIABILITY_TEST_SOURCES})
target_link_libraries(korvel-reliability-tests PRIVATE korvel_test_main korvel_bench_images korvel_pdb)
target_compile_definitions(korvel-reliability-tests PRIVATE KORVEL_HOTSYNC_PROGRAM="$<TARGET_FILE:korvel-hotsync>")
add_dependencies(korvel-reliability-tests korvel-hotsync)
# Large enough for a run of a few hundred milliseconds, which the sanitizers slow down.
if(KORVEL_SANITIZE)
  target_compile_definitions(korvel-reliability-tests PRIVATE KORVEL_LARGE_HANDHELD_RECORDS=12000)
else()
  target_compile_definitions(korvel-reliability-tests PRIVATE KORVEL_LARGE_HANDHELD_RECORDS=65000)
endif()
gtest_discover_tests(korvel-reliability-tests
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  PROPERTIES LABELS reliability TIMEOUT 600 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")

# valgrind cannot run the sanitizers' programs.
if(NOT KORVEL_SANITIZE)
  add_test(NAME valgrind-hotsync
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:korvel-hotsync> -DIMAGE_TOOL=$<TARGET_FILE:korvel-bench-image>
            -DSAMPLE=${CMAKE_SOURCE_DIR}/examples/sample-handheld -DWORK=${CMAKE_BINARY_DIR}/valgrind-tests
            -P ${CMAKE_CURRENT_LIST_DIR}/../reliability/Valgrind.cmake)
  set_tests_properties(valgrind-hotsync PROPERTIES LABELS valgrind TIMEOUT 900 SKIP_REGULAR_EXPRESSION "SKIPPED:")
endif()
