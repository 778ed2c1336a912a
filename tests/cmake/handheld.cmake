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
    set_tests_properties(handheld-build-refuses-${name} PROPERTIES LABELS handheld)
  endforeach()
  add_test(NAME handheld-dump-refuses-a-malformed-file
    COMMAND ${CMAKE_COMMAND} -DMODE=refusedump -DTOOL=$<TARGET_FILE:korvel-handheld>
            -DDATABASE=${CMAKE_SOURCE_DIR}/handheld/tool/testdata/truncated.pdb
            "-DEXPECT=truncated.pdb: not a Palm database file: truncated: 50 bytes, shorter than the 78-byte header"
            -DWORK=${HANDHELD_WORK}/truncated -P ${HANDHELD_TOOL_TEST})

  # Databases as handhelds leave them (unused bytes not zero, Windows-1252 texts), from
  # a generator of their own.
  foreach(seed 1 2 3)
    add_test(NAME handheld-dump-decodes-and-builds-back-a-handhelds-database-${seed}
      COMMAND ${CMAKE_COMMAND} -DMODE=generated -DTOOL=$<TARGET_FILE:korvel-handheld>
              -DGENERATOR=${CMAKE_SOURCE_DIR}/tests/handheld/filler-image.pl -DSEED=${seed}
              -DWORK=${HANDHELD_WORK}/generated-${seed} -P ${HANDHELD_TOOL_TEST})
    set_tests_properties(handheld-dump-decodes-and-builds-back-a-handhelds-database-${seed} PROPERTIES LABELS handheld)
  endforeach()

  # The command line: "name|arguments|status|standard output|error output", the outputs
  # as regular expressions; @WORK@/mixed holds the sample and a malformed file.
  set(V "${PROJECT_VERSION}")
  string(REPLACE "." "\\." V "${V}")
  set(cli_cases
    "version|--version|0|^korvel-handheld ${V}\n$|^$"
    "no-subcommand||2|^$|^korvel-handheld: A subcommand is required \\(see --help\\)\n$"
    "unknown-option|dump --colour red x.pdb|2|^$|^korvel-handheld: [^\n]*--colour[^\n]*\n$"
    "usage-names-the-program|dump --help|0|Usage: korvel-handheld dump |^$"
    "check-the-sample|check ${HANDHELD_SAMPLE}|0|^\"Korvel Data\": 31 records, from [^\n]*Korvel_Data.pdb\n$|^$"
    "check-an-empty-directory|check @WORK@/empty|1|^$|^korvel-handheld: [^\n]*empty: no database can be served [^\n]*\n$"
    "check-a-file-left-out|check @WORK@/mixed|1|^\"Korvel Data\": 31 records|^korvel-handheld: left out: [^\n]*truncated.pdb: not a Palm database file: truncated[^\n]*\n$"
    "check-a-malformed-file|check ${CMAKE_SOURCE_DIR}/handheld/tool/testdata/truncated.pdb|1|^$|^korvel-handheld: [^\n]*truncated.pdb: not a Palm database file: truncated")
  foreach(case IN LISTS cli_cases)
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts 0 name)
    list(GET parts 1 args)
    list(GET parts 2 status)
    list(GET parts 3 out)
    list(GET parts 4 err)
    add_test(NAME handheld-tool-${name}
      COMMAND ${CMAKE_COMMAND} -DMODE=cli -DTOOL=$<TARGET_FILE:korvel-handheld> "-DARGS=${args}" -DSTATUS=${status}
              "-DOUT=${out}" "-DERR=${err}" -DSAMPLE=${HANDHELD_SAMPLE}/Korvel_Data.pdb
              -DTRUNCATED=${CMAKE_SOURCE_DIR}/handheld/tool/testdata/truncated.pdb
              -DWORK=${HANDHELD_WORK}/cli-${name} -P ${HANDHELD_TOOL_TEST})
    set_tests_properties(handheld-tool-${name} PROPERTIES LABELS handheld)
  endforeach()

  set_tests_properties(handheld-sample-rebuilds-identically handheld-dump-builds-back-the-sample
                       handheld-dump-refuses-a-malformed-file
                       PROPERTIES LABELS handheld)
endif()

if(KORVEL_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # Reading database files from any bytes, under the sanitizers; a bounded run seeded
  # with the sample handheld.
  add_executable(korvel-fuzz-pdb ${CMAKE_SOURCE_DIR}/handheld/tool/PdbFuzz.cpp
                 ${CMAKE_SOURCE_DIR}/handheld/PdbFile.cpp ${CMAKE_SOURCE_DIR}/handheld/Image.cpp
                 ${CMAKE_SOURCE_DIR}/handheld/KorvelRecords.cpp)
  target_include_directories(korvel-fuzz-pdb PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(korvel-fuzz-pdb PRIVATE -fsanitize=fuzzer)
  target_link_options(korvel-fuzz-pdb PRIVATE -fsanitize=fuzzer)
  set(HANDHELD_FUZZ_CORPUS ${CMAKE_BINARY_DIR}/handheld-fuzz-corpus)
  file(MAKE_DIRECTORY ${HANDHELD_FUZZ_CORPUS})
  add_test(NAME handheld-fuzz-pdb
    COMMAND korvel-fuzz-pdb -runs=10000 -max_total_time=60 -seed=1 -max_len=4096 ${HANDHELD_FUZZ_CORPUS}
            ${CMAKE_SOURCE_DIR}/examples/sample-handheld)
  set_tests_properties(handheld-fuzz-pdb PROPERTIES LABELS fuzz TIMEOUT 600)
endif()
