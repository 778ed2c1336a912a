# The whole HotSync from outside: korvel-hotsync natively, korvel-host.exe through the
# real KorvelConduit.dll under wine, and both on the same images (tests/hotsync).
set(HOTSYNC_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/../hotsync/HotSyncRun.cmake)
set(HOTSYNC_FIXTURES ${CMAKE_CURRENT_LIST_DIR}/../hotsync)
set(HOTSYNC_SAMPLE ${CMAKE_SOURCE_DIR}/examples/sample-handheld)
set(HOTSYNC_WORK ${CMAKE_BINARY_DIR}/hotsync-tests)
set(HOTSYNC_CLOCK 3793000000)  # the dates of the fixture, so that its backup is itself

if(WIN32)
  set(HOTSYNC_PROGRAM ${CMAKE_BINARY_DIR}/bin/korvel-host.exe)
  set(HOTSYNC_PREFIX korvel-host)
  set(HOTSYNC_WINE -DWINE=${CMAKE_BINARY_DIR}/wine-run.sh)
else()
  set(HOTSYNC_PROGRAM $<TARGET_FILE:korvel-hotsync>)
  set(HOTSYNC_PREFIX korvel-hotsync)
  set(HOTSYNC_WINE)
endif()

# The independent readers of the files written; a check whose reader is missing says so
# and is left out.
find_program(KORVEL_PERL perl)
find_program(KORVEL_SOFFICE soffice)
if(NOT KORVEL_PERL)
  set(KORVEL_PERL "")
endif()

function(hotsync_test name mode)
  add_test(NAME ${HOTSYNC_PREFIX}-${name}
    COMMAND ${CMAKE_COMMAND} -DMODE=${mode} -DPROGRAM=${HOTSYNC_PROGRAM} ${HOTSYNC_WINE}
            -DWORK=${HOTSYNC_WORK}/${name} -DFIXTURES=${HOTSYNC_FIXTURES} -DSAMPLE=${HOTSYNC_SAMPLE}
            -DCLOCK=${HOTSYNC_CLOCK} -DPERL=${KORVEL_PERL} -DPALM_RECORDS=${HOTSYNC_FIXTURES}/PalmRecords.pl
            ${ARGN} -P ${HOTSYNC_SCRIPT})
  set_tests_properties(${HOTSYNC_PREFIX}-${name} PROPERTIES LABELS hotsync TIMEOUT 300 ${KORVEL_TEST_FIXTURES})
endfunction()

hotsync_test(syncs-the-fixture sync)
hotsync_test(syncs-the-sample-into-a-directory-of-its-own sample-defaults)
hotsync_test(does-nothing nothing)
hotsync_test(keeps-the-export-for-desktop-overwrites desktop)
hotsync_test(reports-a-handheld-without-the-database no-database)
hotsync_test(reports-an-export-that-cannot-be-written export-blocked)
hotsync_test(reports-a-backup-that-cannot-be-written backup-blocked)
hotsync_test(prints-its-version version -DVERSION=${PROJECT_VERSION})
hotsync_test(names-itself-in-the-handhelds-reports left-out
             -DTRUNCATED=${CMAKE_SOURCE_DIR}/handheld/tool/testdata/truncated.pdb)
hotsync_test(is-not-blocked-by-leftovers leftovers)

# Refused before anything is touched: "name|arguments|what the error says[|under wine]",
# the arguments separated by spaces, with @WORK@, @SEP@, @FIXTURES@ and @LONG@ standing
# for the test's directory, the separator, the fixture image and a file name longer
# than any system takes; @WORK@@SEP@loop is a link to itself. Unless a case names its
# own, the user directory and the log are ones that must not appear. Every path option
# is tried with an empty value, an over-long name, a link loop, a directory and a
# missing parent (those that are not refused are run in "paths").
set(refusals
  "unknown-action|--action sometimes|unknown --action sometimes"
  "missing-handheld|--handheld @WORK@@SEP@missing|missing: no such file or directory"
  "malformed-database|--handheld ${CMAKE_SOURCE_DIR}/handheld/tool/testdata/truncated.pdb|truncated"
  "user-dir-through-a-file|--handheld @FIXTURES@ --user-dir @WORK@@SEP@plain@SEP@user|cannot be created"
  "bad-clock|--clock soon|--clock soon"
  "unknown-option|--colour red|--colour"
  "two-files-of-one-database|--handheld @WORK@@SEP@twice|@WORK@@SEP@twice@SEP@A_foreign.pdb and @WORK@@SEP@twice@SEP@Korvel_Data.pdb"
  "empty-handheld|--handheld @EMPTY@|--handheld: an empty value is not allowed"
  "empty-user-dir|--handheld @FIXTURES@ --user-dir @EMPTY@|--user-dir: an empty value is not allowed"
  "empty-log|--handheld @FIXTURES@ --log @EMPTY@|--log: an empty value is not allowed"
  "empty-action|--action @EMPTY@|--action: an empty value is not allowed"
  "empty-clock|--clock @EMPTY@|--clock: an empty value is not allowed"
  "long-handheld|--handheld @WORK@@SEP@@LONG@|File name too long|--handheld"
  "handheld-link-loop|--handheld @WORK@@SEP@loop|Too many levels of symbolic links|--handheld"
  "handheld-missing-parent|--handheld @WORK@@SEP@missing@SEP@Korvel_Data.pdb|no such file or directory"
  "long-user-dir|--handheld @FIXTURES@ --user-dir @WORK@@SEP@@LONG@|characters"
  "user-dir-link-loop|--handheld @FIXTURES@ --user-dir @WORK@@SEP@loop|Too many levels of symbolic links|loop"
  "long-log|--handheld @FIXTURES@ --log @WORK@@SEP@@LONG@|File name too long|--log"
  "log-link-loop|--handheld @FIXTURES@ --log @WORK@@SEP@loop|Too many levels of symbolic links|--log"
  "log-through-a-link-loop|--handheld @FIXTURES@ --log @WORK@@SEP@loop@SEP@hotsync.log|Too many levels|--log"
  "log-a-directory|--handheld @FIXTURES@ --log @WORK@|a directory, not a file"
  "log-through-a-file|--handheld @FIXTURES@ --log @WORK@@SEP@plain@SEP@hotsync.log|Not a directory|--log")
foreach(refusal IN LISTS refusals)
  string(REPLACE "|" ";" parts "${refusal}")
  list(GET parts 0 name)
  list(GET parts 1 args)
  list(GET parts 2 expect)
  list(LENGTH parts fields)
  if(WIN32 AND fields GREATER 3)
    list(GET parts 3 expect)
  endif()
  if(NOT args MATCHES "--user-dir")
    string(APPEND args " --user-dir @WORK@@SEP@user")
  endif()
  if(NOT args MATCHES "--log")
    string(APPEND args " --log @WORK@@SEP@hotsync.log")
  endif()
  string(REPLACE " " "\\;" args "${args}")
  hotsync_test(refuses-${name} refuse "-DARGS=${args}" "-DEXPECT=${expect}")
endforeach()
hotsync_test(creates-the-missing-directories-of-its-paths paths)

if(WIN32)
  hotsync_test(answers-the-identity-questions identity)
  # The same HotSync natively and through the DLL under wine. The native build is
  # another build tree; the test is skipped when it has not been built.
  set(KORVEL_NATIVE_BIN ${CMAKE_SOURCE_DIR}/build/native/bin CACHE PATH
      "bin directory of the native build, whose korvel-hotsync the Windows build is compared with")
  hotsync_test(writes-the-same-files-as-korvel-hotsync cross -DNATIVE=${KORVEL_NATIVE_BIN}/korvel-hotsync)
  # Two HotSyncs into one directory at once, through the DLL under wine (natively the
  # reliability tests do it, with a reader and kills). The images come from the native
  # build's generator; skipped without it.
  hotsync_test(runs-two-hotsyncs-into-one-directory-at-once concurrent
               -DIMAGE_TOOL=${KORVEL_NATIVE_BIN}/korvel-bench-image)
  set_tests_properties(${HOTSYNC_PREFIX}-runs-two-hotsyncs-into-one-directory-at-once PROPERTIES
    SKIP_REGULAR_EXPRESSION "SKIPPED:")
  set_tests_properties(${HOTSYNC_PREFIX}-writes-the-same-files-as-korvel-hotsync PROPERTIES
    SKIP_REGULAR_EXPRESSION "SKIPPED:")
else()
  hotsync_test(runs-the-readme-examples-on-a-fresh-machine readme -DREADME=${CMAKE_SOURCE_DIR}/README.md
               -DBUILD=${CMAKE_BINARY_DIR})
  # The fixture is committed built, as the sample is.
  add_test(NAME hotsync-fixture-rebuilds-identically
    COMMAND ${CMAKE_COMMAND} -DMODE=rebuild -DTOOL=$<TARGET_FILE:korvel-handheld>
            -DSOURCE=${HOTSYNC_FIXTURES}/Korvel_Log.json -DEXPECTED=${HOTSYNC_FIXTURES}/Korvel_Log.pdb
            -DWORK=${HOTSYNC_WORK}/fixture-rebuild -P ${CMAKE_SOURCE_DIR}/handheld/tool/ToolTest.cmake)
  set_tests_properties(hotsync-fixture-rebuilds-identically PROPERTIES LABELS hotsync)

  if(NOT KORVEL_SOFFICE)
    set(KORVEL_SOFFICE "")
  endif()
  hotsync_test(sample-export-opens-in-libreoffice libreoffice -DSOFFICE=${KORVEL_SOFFICE}
               -DEXPECTED=${HOTSYNC_FIXTURES}/sample-export-in-libreoffice.csv)
  set_tests_properties(korvel-hotsync-sample-export-opens-in-libreoffice PROPERTIES
    SKIP_REGULAR_EXPRESSION "SKIPPED:")
endif()
