# The emulated handheld's tests: the unit tests write their fixture images with the
# database file format library.
target_link_libraries(korvel-unit-tests PRIVATE korvel_pdb)

if(NOT WIN32)
  # korvel-handheld and the bundled sample handheld, which is committed built.
  set(HANDHELD_TOOL_TEST ${CMAKE_SOURCE_DIR}/handheld/tool/ToolTest.cmake)
  set(HANDHELD_SAMPLE ${CMAKE_SOURCE_DIR}/examples/sample-handheld)
  set(HANDHELD_WORK ${CMAKE_BINARY_DIR}/handheld-tests)

  add_test(NAME handheld-sample-rebuilds-identically
    COMMAND ${CMAKE_COMMAND} -DMODE=rebuild -DTOOL=$<TARGET_FILE:korvel-handheld>
            -DSOURCE=${HANDHELD_SAMPLE}/Korvel_Data.json -DEXPECTED=${HANDHELD_SAMPLE}/Korvel_Data.pdb
            -DWORK=${HANDHELD_WORK}/sample -P ${HANDHELD_TOOL_TEST})
  add_test(NAME handheld-dump-builds-back-the-sample
    COMMAND ${CMAKE_COMMAND} -DMODE=roundtrip -DTOOL=$<TARGET_FILE:korvel-handheld>
            -DDATABASE=${HANDHELD_SAMPLE}/Korvel_Data.pdb -DWORK=${HANDHELD_WORK}/roundtrip -P ${HANDHELD_TOOL_TEST})

  file(GLOB HANDHELD_BAD_CASES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/handheld/tool/testdata/bad-*.json)
  foreach(case IN LISTS HANDHELD_BAD_CASES)
    get_filename_component(name ${case} NAME_WE)
    add_test(NAME handheld-build-refuses-${name}
      COMMAND ${CMAKE_COMMAND} -DMODE=refuse -DTOOL=$<TARGET_FILE:korvel-handheld> -DCASE=${case}
              -DWORK=${HANDHELD_WORK}/${name} -P ${HANDHELD_TOOL_TEST})
  endforeach()
  add_test(NAME handheld-dump-refuses-a-malformed-file
    COMMAND ${CMAKE_COMMAND} -DMODE=refusedump -DTOOL=$<TARGET_FILE:korvel-handheld>
            -DDATABASE=${CMAKE_SOURCE_DIR}/handheld/tool/testdata/truncated.pdb
            "-DEXPECT=truncated.pdb: truncated: 50 bytes, shorter than the 78-byte header"
            -DWORK=${HANDHELD_WORK}/truncated -P ${HANDHELD_TOOL_TEST})
  set_tests_properties(handheld-sample-rebuilds-identically handheld-dump-builds-back-the-sample
                       handheld-dump-refuses-a-malformed-file PROPERTIES LABELS handheld)
endif()
