# One HotSync program run the way a user runs it, checked from outside (cmake -P, one
# MODE per test). The program is korvel-hotsync, or korvel-host.exe under wine (WINE
# set to the build's wine-run.sh: paths handed to it are then Windows paths).
#
#   PROGRAM  the program          WORK     a fresh directory for the test
#   FIXTURES tests/hotsync        SAMPLE   examples/sample-handheld
#   CLOCK    the handheld's clock, seconds since 1904
#
#   sync             the small fixture: exit 0, the export byte for byte, the backup
#                    equal to the image (its dates are the clock), the log, the output;
#                    the same for every action that reads (hh-overwrites, 0, 1, 2); then
#                    several runs into one log
#   sample-defaults  no --handheld, no --user-dir: the bundled sample into a per-user
#                    directory of its own (never the default HotSync directory), printed
#   nothing          --action nothing: exit 0, no entry, no file but the log's marker line
#   desktop          --action desktop-overwrites: exit 1, the export kept, the backup made
#   no-database      a handheld without "Korvel Data": exit 1, the two entries, no file
#   export-blocked   the export cannot be written: exit 1, its entry, the backup made
#   backup-blocked   the backup cannot be written: exit 1, both entries, the old one kept
#   leftovers        what earlier and killed runs left beside the files blocks nothing
#   identity         korvel-host --identity: the conduit's name, version and information
#   version          --version: "NAME VERSION" alone on standard output, exit 0
#   left-out         an image directory with a malformed file beside the fixture: exit 0,
#                    the file reported once on stderr as "NAME: PATH: reason; left out ...";
#                    natively names with an escape, never printed raw
#   refuse           ARGS (a ;-list, @WORK@ replaced) must fail with status STATUS (default
#                    2) and one line on stderr holding EXPECT, before any file is touched
#   paths            --user-dir and --log with missing parents: made, then used again
#   readme           every command of README and the docs/ pages (README, DOCS): the tools'
#                    in order, as written, against the package unpacked in ROOT (without
#                    it PROGRAM, EXPORT, HANDHELD and SAMPLE set out as installed), in a
#                    fresh home directory and an empty current one: each exits 0, writes
#                    no file there; the others name what exists (in SOURCE)
#   concurrent       two runs of large generated images (IMAGE_TOOL) into one directory at
#                    once: both exit 0 and log success, each file is one run's whole file
#   cross            NATIVE (korvel-hotsync) and PROGRAM (korvel-host.exe) on the same
#                    images and clock: the same files byte for byte, entries, status
#   libreoffice      the sample's export opened by LibreOffice (SOFFICE) with the import
#                    settings the README gives: the cells of EXPECTED
#
# Every backup written is also read by Palm::PDB (PERL running PALM_RECORDS), which must
# find the same database and records as in the image it was made from.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

set(SUCCESS "Korvel data exported successfully.")
set(NOT_READ "Korvel data not exported: the handheld database could not be read. KorvelExport.xls was left as it was.")
set(DESKTOP "Korvel data not exported: Desktop overwrites handheld was chosen. KorvelExport.xls was left as it was.")
set(PROGRESS "Progress: Exporting Korvel data to file...")

# A path as the program under test takes it.
function(host_path out path)
  if(WINE)
    execute_process(COMMAND "${WINE}" winepath -w "${path}" OUTPUT_VARIABLE converted
                    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed OR converted STREQUAL "")
      message(FATAL_ERROR "winepath -w ${path} failed")
    endif()
    set(${out} "${converted}" PARENT_SCOPE)
  else()
    set(${out} "${path}" PARENT_SCOPE)
  endif()
endfunction()

if(WINE)
  set(SEP "\\")
else()
  set(SEP "/")
endif()
host_path(WORK_HOST "${WORK}")
set(USER "${WORK}/user")
set(USER_HOST "${WORK_HOST}${SEP}user")
set(LOG "${WORK}/hotsync.log")
set(LOG_HOST "${WORK_HOST}${SEP}hotsync.log")
if(FIXTURES)
  host_path(FIXTURE_HOST "${FIXTURES}/Korvel_Log.pdb")
endif()

# Runs `program` (a ;-list: wrapper and program) with the arguments; sets status, out
# (standard output, line ends made LF) and err.
function(run_program program)
  execute_process(COMMAND ${program} ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
  string(REPLACE "\r" "" output "${output}")
  string(REPLACE "\r" "" error "${error}")
  set(status "${result}" PARENT_SCOPE)
  set(out "${output}" PARENT_SCOPE)
  set(err "${error}" PARENT_SCOPE)
endfunction()

if(WINE)
  set(COMMAND_LINE "${WINE};${PROGRAM}")
else()
  set(COMMAND_LINE "${PROGRAM}")
endif()
# A function, not a macro: a macro would parse the backslashes of Windows paths again.
function(hotsync)
  run_program("${COMMAND_LINE}" ${ARGN})
  set(status "${status}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(fail what)
  message(FATAL_ERROR "${what}\n--- status: ${status}\n--- stdout:\n${out}\n--- stderr:\n${err}")
endfunction()

function(expect_status expected)
  if(NOT status STREQUAL "${expected}")
    fail("exit status ${status}, expected ${expected}")
  endif()
endfunction()

# Each argument is a whole line that standard output must hold.
function(expect_lines)
  foreach(line IN LISTS ARGN)
    string(FIND "\n${out}" "\n${line}\n" at)
    if(at EQUAL -1)
      fail("no line \"${line}\" in the output")
    endif()
  endforeach()
endfunction()

function(expect_no_line_with text)
  string(FIND "${out}" "${text}" at)
  if(NOT at EQUAL -1)
    fail("the output holds \"${text}\"")
  endif()
endfunction()

# Each argument is a whole line that standard error must hold, after "PROGRAM: ".
function(expect_error_lines)
  get_filename_component(name "${PROGRAM}" NAME_WE)
  foreach(line IN LISTS ARGN)
    string(FIND "\n${err}" "\n${name}: ${line}\n" at)
    if(at EQUAL -1)
      fail("no line \"${name}: ${line}\" on standard error")
    endif()
  endforeach()
endfunction()

# The directory holds exactly these names (a ;-list, sorted).
function(expect_only_files directory names)
  file(GLOB entries RELATIVE "${directory}" "${directory}/*")
  list(SORT entries)
  if(NOT entries STREQUAL "${names}")
    fail("${directory} holds ${entries}, not ${names}")
  endif()
endfunction()

function(expect_same_file actual expected)
  if(NOT EXISTS "${actual}")
    fail("${actual} was not written")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${actual}" "${expected}" RESULT_VARIABLE differ)
  if(differ)
    fail("${actual} differs from ${expected}")
  endif()
endfunction()

function(expect_text file expected)
  if(NOT EXISTS "${file}")
    fail("${file} does not exist")
  endif()
  file(READ "${file}" text)
  if(NOT text STREQUAL expected)
    fail("${file} holds\n${text}\ninstead of\n${expected}")
  endif()
endfunction()

# The log `file` with each of the host's marker lines before a run, which must be
# "--- HotSync YYYY-MM-DD HH:MM:SS `user`", replaced by an @RUN@ line.
function(log_runs out_var file user)
  if(NOT EXISTS "${file}")
    fail("${file} does not exist")
  endif()
  file(READ "${file}" text)
  string(REGEX MATCHALL "[^\n]*\n" lines "${text}")
  set(seen "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^--- HotSync ")
      if(NOT line MATCHES "^--- HotSync [0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] (.*)\n$"
         OR NOT CMAKE_MATCH_1 STREQUAL user)
        fail("${file}: the marker line ${line} is not \"--- HotSync DATE TIME ${user}\"")
      endif()
      set(line "@RUN@\n")
    endif()
    string(APPEND seen "${line}")
  endforeach()
  set(${out_var} "${seen}" PARENT_SCOPE)
endfunction()

function(expect_log file user expected)
  log_runs(seen "${file}" "${user}")
  if(NOT seen STREQUAL expected)
    fail("${file} holds\n${seen}\ninstead of\n${expected} (@RUN@: the marker line)")
  endif()
endfunction()

function(expect_absent)
  foreach(path IN LISTS ARGN)
    if(EXISTS "${path}")
      fail("${path} exists")
    endif()
  endforeach()
endfunction()

# `backup` as Palm::PDB reads it: the same header fields and records as `image`.
function(expect_backup_records backup image)
  if(NOT PERL)
    message("Palm::PDB check skipped: no perl")
    return()
  endif()
  foreach(file backup image)
    execute_process(COMMAND "${PERL}" "${PALM_RECORDS}" "${${file}}" RESULT_VARIABLE failed
                    OUTPUT_VARIABLE ${file}_records ERROR_VARIABLE error)
    if(failed)
      fail("Palm::PDB cannot read ${${file}}: ${error}")
    endif()
    if(${file}_records MATCHES "^SKIPPED: ([^\n]*)")
      message("Palm::PDB check skipped: ${CMAKE_MATCH_1}")
      return()
    endif()
  endforeach()
  if(NOT backup_records STREQUAL image_records)
    fail("Palm::PDB reads ${backup} as\n${backup_records}\nand its image ${image} as\n${image_records}")
  endif()
endfunction()

# The lines of the output with the HotSync's own texts: progress and log entries.
function(run_lines out_var)
  string(REGEX MATCHALL "(Progress|HotSync log): [^\n]*" lines "${out}")
  set(${out_var} "${lines}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "sync")
  foreach(action sync hh-overwrites 0 1 2)
    file(REMOVE_RECURSE "${USER}" "${LOG}")
    hotsync(--handheld "${FIXTURE_HOST}" --user-dir "${USER_HOST}" --action ${action} --clock ${CLOCK}
            --log "${LOG_HOST}")
    expect_status(0)
    expect_lines("HotSync directory: ${USER_HOST}" "${PROGRESS}" "HotSync log: ${SUCCESS}"
                 "Wrote ${USER_HOST}${SEP}KorvelExport.xls" "Wrote ${USER_HOST}${SEP}Backup${SEP}Korvel_DB.pdb"
                 "Wrote ${USER_HOST}${SEP}KorvelLog.xlsx" "HotSync log appended to ${LOG_HOST}")
    run_lines(lines)
    if(NOT lines STREQUAL "${PROGRESS};HotSync log: ${SUCCESS}")
      fail("--action ${action}: the run reported ${lines}")
    endif()
    expect_same_file("${USER}/KorvelExport.xls" "${FIXTURES}/Korvel_Log-export.xls")
    expect_same_file("${USER}/Backup/Korvel_DB.pdb" "${FIXTURES}/Korvel_Log.pdb")
    expect_log("${LOG}" "${USER_HOST}" "@RUN@\n${SUCCESS}\n")
  endforeach()
  expect_backup_records("${USER}/Backup/Korvel_DB.pdb" "${FIXTURES}/Korvel_Log.pdb")
  # The log is appended to, run after run, each run's entries after its marker; a run
  # takes only its own entries for its status.
  hotsync(--handheld "${FIXTURE_HOST}" --user-dir "${USER_HOST}" --clock ${CLOCK} --log "${LOG_HOST}")
  expect_status(0)
  hotsync(--handheld "${FIXTURE_HOST}" --user-dir "${USER_HOST}" --action nothing --log "${LOG_HOST}")
  expect_status(0)
  hotsync(--handheld "${FIXTURE_HOST}" --user-dir "${USER_HOST}" --action desktop-overwrites --clock ${CLOCK}
          --log "${LOG_HOST}")
  expect_status(1)
  hotsync(--handheld "${FIXTURE_HOST}" --user-dir "${USER_HOST}" --clock ${CLOCK} --log "${LOG_HOST}")
  expect_status(0)
  expect_log("${LOG}" "${USER_HOST}" "@RUN@\n${SUCCESS}\n@RUN@\n${SUCCESS}\n@RUN@\n@RUN@\n${DESKTOP}\n@RUN@\n${SUCCESS}\n")

elseif(MODE STREQUAL "sample-defaults")
  if(WINE)
    # Wine sets APPDATA from its prefix, which lies in the build tree.
    set(ENV_ARGS)
  else()
    set(ENV_ARGS XDG_DATA_HOME=${WORK}/data)
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${ENV_ARGS} ${COMMAND_LINE} --clock ${CLOCK}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE "\r" "" out "${out}")
  expect_status(0)
  string(REGEX MATCH "\nHotSync directory: ([^\n]*)\n" found "\n${out}")
  set(directory "${CMAKE_MATCH_1}")
  string(REGEX MATCH "(^|\n)Handheld: ([^\n]*)\n" found "${out}")
  set(handheld "${CMAKE_MATCH_2}")
  host_path(sample_host "${SAMPLE}")
  if(NOT handheld STREQUAL sample_host)
    fail("the default handheld is ${handheld}, not the bundled sample ${sample_host}")
  endif()
  if(WINE)
    if(NOT directory MATCHES "\\\\AppData\\\\Roaming\\\\Korvel\\\\Sample$")
      fail("the default HotSync directory is ${directory}")
    endif()
    execute_process(COMMAND "${WINE}" winepath -u "${directory}" OUTPUT_VARIABLE unix_directory
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REGEX REPLACE "/$" "" unix_directory "${unix_directory}")
  else()
    set(unix_directory "${WORK}/data/korvel/Sample")
    if(NOT directory STREQUAL unix_directory)
      fail("the sample's HotSync directory is ${directory}, not ${unix_directory}")
    endif()
    if(EXISTS "${WORK}/data/korvel/HotSync")
      fail("the sample touched the default HotSync directory")
    endif()
  endif()
  expect_lines("${PROGRESS}" "HotSync log: ${SUCCESS}" "Wrote ${directory}${SEP}KorvelExport.xls"
               "Wrote ${directory}${SEP}Backup${SEP}Korvel_DB.pdb" "Wrote ${directory}${SEP}KorvelLog.xlsx")
  # The title cell: "Korvel Data", its zero byte and a TAB.
  file(READ "${unix_directory}/KorvelExport.xls" head LIMIT 13 HEX)
  if(NOT head STREQUAL "4b6f7276656c20446174610009")
    fail("the sample's export begins ${head}")
  endif()
  if(NOT EXISTS "${unix_directory}/Backup/Korvel_DB.pdb")
    fail("no backup in ${unix_directory}")
  endif()
  expect_backup_records("${unix_directory}/Backup/Korvel_DB.pdb" "${SAMPLE}/Korvel_Data.pdb")

elseif(MODE STREQUAL "nothing")
  hotsync(--handheld "${FIXTURE_HOST}" --user-dir "${USER_HOST}" --action nothing --log "${LOG_HOST}")
  expect_status(0)
  expect_no_line_with("Progress:")
  expect_no_line_with("HotSync log:")
  expect_no_line_with("Wrote")
  expect_absent("${USER}/KorvelExport.xls" "${USER}/Backup")
  expect_log("${LOG}" "${USER_HOST}" "@RUN@\n")
  # Without --log no log file is written at all.
  file(REMOVE_RECURSE "${USER}")
  hotsync(--handheld "${FIXTURE_HOST}" --user-dir "${USER_HOST}" --action nothing)
  expect_status(0)
  file(GLOB left "${WORK}/*")
  if(NOT left STREQUAL "${LOG};${USER}")
    fail("a run without --log left ${left}")
  endif()

elseif(MODE STREQUAL "desktop")
  file(MAKE_DIRECTORY "${USER}")
  file(WRITE "${USER}/KorvelExport.xls" "the export of the HotSync before")
  hotsync(--handheld "${FIXTURE_HOST}" --user-dir "${USER_HOST}" --action desktop-overwrites --clock ${CLOCK}
          --log "${LOG_HOST}")
  expect_status(1)
  expect_lines("${PROGRESS}" "HotSync log: ${DESKTOP}" "Wrote ${USER_HOST}${SEP}Backup${SEP}Korvel_DB.pdb")
  expect_no_line_with("KorvelExport.xls\n")
  expect_text("${USER}/KorvelExport.xls" "the export of the HotSync before")
  expect_same_file("${USER}/Backup/Korvel_DB.pdb" "${FIXTURES}/Korvel_Log.pdb")
  expect_backup_records("${USER}/Backup/Korvel_DB.pdb" "${FIXTURES}/Korvel_Log.pdb")
  expect_log("${LOG}" "${USER_HOST}" "@RUN@\n${DESKTOP}\n")

elseif(MODE STREQUAL "no-database")
  file(MAKE_DIRECTORY "${WORK}/image")
  file(COPY "${FIXTURES}/Korvel_Log.json" DESTINATION "${WORK}/image")  # not a database file
  host_path(image_host "${WORK}/image")
  hotsync(--handheld "${image_host}" --user-dir "${USER_HOST}" --log "${LOG_HOST}")
  expect_status(1)
  expect_lines("${PROGRESS}" "HotSync log: Couldn't open database Korvel Data, error 3" "HotSync log: ${NOT_READ}")
  expect_error_lines("Couldn't open database Korvel Data, error 3" "${NOT_READ}"
                     "the handheld ${image_host} holds no database")
  expect_no_line_with("Wrote")
  expect_absent("${USER}/KorvelExport.xls" "${USER}/Backup/Korvel_DB.pdb")
  expect_log("${LOG}" "${USER_HOST}" "@RUN@\nCouldn't open database Korvel Data, error 3\n${NOT_READ}\n")

elseif(MODE STREQUAL "export-blocked")
  # A directory at the export's name, which no file can be moved over.
  file(WRITE "${USER}/KorvelExport.xls/inside" "x")
  hotsync(--handheld "${FIXTURE_HOST}" --user-dir "${USER_HOST}" --clock ${CLOCK} --log "${LOG_HOST}")
  expect_status(1)
  set(failed "Korvel data export failed: ${USER_HOST}${SEP}KorvelExport.xls could not be written.")
  expect_lines("HotSync log: ${failed}" "Wrote ${USER_HOST}${SEP}Backup${SEP}Korvel_DB.pdb")
  expect_error_lines("${failed}")
  expect_text("${USER}/KorvelExport.xls/inside" "x")
  expect_same_file("${USER}/Backup/Korvel_DB.pdb" "${FIXTURES}/Korvel_Log.pdb")
  expect_log("${LOG}" "${USER_HOST}" "@RUN@\n${failed}\n")
  expect_only_files("${USER}" "Backup;KorvelExport.xls")

elseif(MODE STREQUAL "backup-blocked")
  file(WRITE "${USER}/Backup/Korvel_DB.pdb/inside" "the backup of the HotSync before")
  hotsync(--handheld "${FIXTURE_HOST}" --user-dir "${USER_HOST}" --clock ${CLOCK} --log "${LOG_HOST}")
  expect_status(1)
  set(failed "Korvel backup failed: ${USER_HOST}${SEP}Backup${SEP}Korvel_DB.pdb was left as it was.")
  expect_lines("HotSync log: ${SUCCESS}" "HotSync log: ${failed}" "Wrote ${USER_HOST}${SEP}KorvelExport.xls")
  expect_error_lines("${failed}")
  expect_no_line_with("Korvel_DB.pdb\n")
  expect_same_file("${USER}/KorvelExport.xls" "${FIXTURES}/Korvel_Log-export.xls")
  expect_text("${USER}/Backup/Korvel_DB.pdb/inside" "the backup of the HotSync before")
  expect_log("${LOG}" "${USER_HOST}" "@RUN@\n${SUCCESS}\n${failed}\n")
  expect_only_files("${USER}/Backup" "Korvel_DB.pdb")

elseif(MODE STREQUAL "leftovers")
  # Whatever an earlier or a killed run left beside the files is in nobody's way: the
  # one temporary name of earlier versions taken by a directory, a killed writer's
  # directory and file (no process has such an ID), and a user's file.
  file(WRITE "${USER}/KorvelExport.xls.korvel-tmp/inside" "x")
  file(WRITE "${USER}/KorvelExport.xls.4000000000-0.korvel-tmp/inside" "x")
  file(WRITE "${USER}/KorvelExport.xls.4000000000-1.korvel-tmp" "half an export")
  file(WRITE "${USER}/Backup/Korvel_DB.pdb.korvel-tmp" "half a backup")
  file(WRITE "${USER}/Backup/Korvel_DB.pdb.4000000000-0.korvel-tmp" "half a backup")
  hotsync(--handheld "${FIXTURE_HOST}" --user-dir "${USER_HOST}" --clock ${CLOCK} --log "${LOG_HOST}")
  expect_status(0)
  expect_lines("HotSync log: ${SUCCESS}")
  expect_same_file("${USER}/KorvelExport.xls" "${FIXTURES}/Korvel_Log-export.xls")
  expect_same_file("${USER}/Backup/Korvel_DB.pdb" "${FIXTURES}/Korvel_Log.pdb")
  expect_only_files("${USER}"
                    "Backup;KorvelExport.xls;KorvelExport.xls.4000000000-0.korvel-tmp;KorvelExport.xls.korvel-tmp;KorvelLog.xlsx")
  expect_only_files("${USER}/Backup" "Korvel_DB.pdb;Korvel_DB.pdb.korvel-tmp")

elseif(MODE STREQUAL "identity")
  hotsync(--identity)
  expect_status(0)
  expect_lines("Conduit name: Korvel Conduit (result 0)" "Conduit version: 0x102 (1.2)"
               "Information 0 (display name): Korvel Conduit (result 0)" "Information 1: 0x10000000 (result 0)"
               "Information 2: 0x00000000 (result 0)")

elseif(MODE STREQUAL "version")
  hotsync(--version)
  expect_status(0)
  get_filename_component(name "${PROGRAM}" NAME_WE)
  if(NOT out STREQUAL "${name} ${VERSION}\n" OR NOT err STREQUAL "")
    fail("--version does not print \"${name} ${VERSION}\" alone")
  endif()

elseif(MODE STREQUAL "left-out")
  # Names with an escape, which a Windows folder cannot hold, shown as their bytes.
  string(ASCII 27 escape)
  set(image "${WORK}/image")
  if(NOT WINE)
    set(image "${WORK}/image${escape}x")
  endif()
  file(MAKE_DIRECTORY "${image}")
  file(COPY "${FIXTURES}/Korvel_Log.pdb" "${TRUNCATED}" DESTINATION "${image}")
  if(NOT WINE)
    file(WRITE "${image}/red${escape}[31m.pdb" "text")
  endif()
  host_path(image_host "${image}")
  hotsync(--handheld "${image_host}" --user-dir "${USER_HOST}" --clock ${CLOCK})
  expect_status(0)
  expect_lines("HotSync log: ${SUCCESS}")
  get_filename_component(name "${PROGRAM}" NAME_WE)
  string(REGEX REPLACE "${name}: [^\n]*red\\\\x1B\\[31m\\.pdb: not a Palm database file[^\n]*; left out of the handheld\n" "" err "${err}")
  if(NOT err MATCHES "^${name}: [^\n]*truncated\\.pdb: not a Palm database file: truncated: [^\n]*; left out of the handheld\n$"
     OR err MATCHES "${escape}" OR out MATCHES "${escape}")
    fail("the malformed files are not reported once each as \"${name}: PATH: reason\", names shown safely")
  endif()

elseif(MODE STREQUAL "refuse")
  file(WRITE "${WORK}/plain" "a file, not a directory")
  file(CREATE_LINK "loop" "${WORK}/loop" SYMBOLIC)
  file(MAKE_DIRECTORY "${WORK}/twice")
  file(COPY_FILE "${FIXTURES}/Korvel_Log.pdb" "${WORK}/twice/A_foreign.pdb")
  file(COPY_FILE "${FIXTURES}/Korvel_Log.pdb" "${WORK}/twice/Korvel_Data.pdb")
  string(REPEAT "x" 300 long)
  string(REPLACE "@LONG@" "${long}" ARGS "${ARGS}")
  string(REPLACE "@WORK@" "${WORK_HOST}" ARGS "${ARGS}")
  string(REPLACE "@SEP@" "${SEP}" ARGS "${ARGS}")
  string(REPLACE "@FIXTURES@" "${FIXTURE_HOST}" ARGS "${ARGS}")
  string(REPLACE "@WORK@" "${WORK_HOST}" EXPECT "${EXPECT}")
  string(REPLACE "@SEP@" "${SEP}" EXPECT "${EXPECT}")
  list(FIND ARGS "@EMPTY@" empty_at)
  if(empty_at EQUAL -1)
    hotsync(${ARGS})
  else()
    # An empty argument, as a script with an unset variable passes it.
    list(SUBLIST ARGS 0 ${empty_at} before)
    math(EXPR after_at "${empty_at} + 1")
    list(SUBLIST ARGS ${after_at} -1 after)
    execute_process(COMMAND ${COMMAND_LINE} ${before} "" ${after}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(REPLACE "\r" "" out "${out}")
    string(REPLACE "\r" "" err "${err}")
  endif()
  if(NOT DEFINED STATUS)
    set(STATUS 2)
  endif()
  expect_status(${STATUS})
  get_filename_component(name "${PROGRAM}" NAME_WE)
  if(NOT err MATCHES "^${name}: [^\n]*\n$")
    fail("not one line of error beginning \"${name}: \"")
  endif()
  string(FIND "${err}" "${EXPECT}" at)
  if(at EQUAL -1)
    fail("the error does not say \"${EXPECT}\"")
  endif()
  if(NOT out STREQUAL "")
    fail("output before the refusal")
  endif()
  expect_absent("${USER}" "${LOG}")

elseif(MODE STREQUAL "paths")
  # The directories of --user-dir and --log are made when missing, as deep as needed;
  # an existing directory is used as it is.
  set(user "${WORK_HOST}${SEP}new${SEP}user")
  set(log "${WORK_HOST}${SEP}logs${SEP}korvel${SEP}hotsync.log")
  hotsync(--handheld "${FIXTURE_HOST}" --user-dir "${user}" --clock ${CLOCK} --log "${log}")
  expect_status(0)
  expect_same_file("${WORK}/new/user/KorvelExport.xls" "${FIXTURES}/Korvel_Log-export.xls")
  expect_log("${WORK}/logs/korvel/hotsync.log" "${user}" "@RUN@\n${SUCCESS}\n")
  hotsync(--handheld "${FIXTURE_HOST}" --user-dir "${user}" --clock ${CLOCK} --log "${log}")
  expect_status(0)
  expect_log("${WORK}/logs/korvel/hotsync.log" "${user}" "@RUN@\n${SUCCESS}\n@RUN@\n${SUCCESS}\n")

elseif(MODE STREQUAL "readme")
  # Every line of every sh block of README and of the docs/ pages (DOCS), README first.
  # A line that runs a tool is run as written, as an installed package runs it on a fresh
  # machine: a home directory holding nothing, an empty directory of its own as the
  # current one, the package's programs first on PATH and its /usr/share/korvel-tools
  # where the line names that. The package is the one unpacked into ROOT; without ROOT
  # (a build that makes no package) the programs under test (PROGRAM, EXPORT, HANDHELD)
  # and the sample (SAMPLE) are set out in WORK as the package installs them. A line that
  # writes into the current directory shows as a file left there. The other lines build,
  # test, benchmark or install the whole project, which cannot run inside its own tests:
  # each must name a script that exists or a command of a known kind, so that no line
  # goes unseen.
  set(here "${WORK}/here")
  set(home "${WORK}/home")
  file(MAKE_DIRECTORY "${here}" "${home}")
  if(NOT ROOT)
    set(ROOT "${WORK}/root")
    file(MAKE_DIRECTORY "${ROOT}/usr/bin" "${ROOT}/usr/share/korvel-tools")
    foreach(pair "korvel-hotsync|${PROGRAM}" "korvel-export|${EXPORT}" "korvel-handheld|${HANDHELD}")
      string(REPLACE "|" ";" pair "${pair}")
      list(GET pair 0 name)
      list(GET pair 1 program)
      if(NOT EXISTS "${program}")
        fail("${name}: ${program} is not built")
      endif()
      file(CREATE_LINK "${program}" "${ROOT}/usr/bin/${name}" SYMBOLIC)
    endforeach()
    file(COPY "${SAMPLE}" DESTINATION "${ROOT}/usr/share/korvel-tools")
  endif()
  foreach(name korvel-hotsync korvel-export korvel-handheld)
    if(NOT EXISTS "${ROOT}/usr/bin/${name}")
      fail("${name} is not in ${ROOT}/usr/bin")
    endif()
  endforeach()
  file(GLOB pages "${DOCS}/*.md")
  list(SORT pages)
  list(PREPEND pages "${README}")
  set(lines)
  set(others)
  foreach(page IN LISTS pages)
    file(READ "${page}" text)
    # The list separator and brackets kept out of CMake's way while the text is split.
    string(REPLACE ";" "@SEMICOLON@" text "${text}")
    string(REPLACE "[" "@OPEN@" text "${text}")
    string(REPLACE "]" "@CLOSE@" text "${text}")
    string(REPLACE "\n" ";" text "${text}")
    set(in_block FALSE)
    foreach(line IN LISTS text)
      if(line STREQUAL "```sh")
        set(in_block TRUE)
      elseif(line MATCHES "^```")
        set(in_block FALSE)
      elseif(in_block AND NOT line STREQUAL "")
        string(REPLACE "@SEMICOLON@" "\\;" line "${line}")
        string(REPLACE "@OPEN@" "[" line "${line}")
        string(REPLACE "@CLOSE@" "]" line "${line}")
        if(line MATCHES "^(build/native/bin/)?korvel-(hotsync|export|handheld)( |$)")
          if(CMAKE_MATCH_1)
            fail("the documentation runs a program of a build, not as installed:\n  ${line}")
          endif()
          list(APPEND lines "${line}")
        else()
          list(APPEND others "${line}")
        endif()
      endif()
    endforeach()
  endforeach()
  foreach(line IN LISTS others)
    if(line MATCHES "^bash (scripts/[a-z-]+\\.sh)")
      if(NOT EXISTS "${SOURCE}/${CMAKE_MATCH_1}")
        fail("the documentation runs ${CMAKE_MATCH_1}, which does not exist")
      endif()
    elseif(NOT line MATCHES "^(cmake|ctest|cpack|sudo apt|apt) " AND NOT line MATCHES "^cd build/windows/bin && ")
      fail("the documentation shows a command this test neither runs nor knows:\n  ${line}")
    endif()
  endforeach()
  foreach(name korvel-hotsync korvel-export korvel-handheld)
    set(some "${lines}")
    list(FILTER some INCLUDE REGEX "^${name}( |$)")
    list(LENGTH some count)
    if(count LESS 2)
      fail("the documentation shows ${count} ${name} commands")
    endif()
  endforeach()
  list(LENGTH lines run_count)
  list(LENGTH others seen_count)
  message("the documentation: ${run_count} tool commands run, ${seen_count} other commands seen")
  foreach(line IN LISTS lines)
    string(REPLACE "/usr/share/korvel-tools/" "${ROOT}/usr/share/korvel-tools/" run "${line}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=XDG_DATA_HOME "HOME=${home}"
                            "PATH=${ROOT}/usr/bin:$ENV{PATH}" sh -c "${run}"
                    WORKING_DIRECTORY "${here}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status STREQUAL "0")
      fail("the documentation's command\n  ${line}\nexits ${status} on a fresh machine: ${err}")
    endif()
  endforeach()
  file(GLOB_RECURSE after RELATIVE "${here}" LIST_DIRECTORIES true "${here}/*")
  if(after)
    fail("the documentation's commands wrote into the current directory:\n${after}")
  endif()
  # The sample's HotSync into its own directory and into ~/korvel, the export of its
  # backup the same, the other files made.
  set(sample_export "${home}/.local/share/korvel/Sample/KorvelExport.xls")
  if(NOT EXISTS "${sample_export}" OR EXISTS "${home}/.local/share/korvel/HotSync")
    fail("the sample did not go to ${home}/.local/share/korvel/Sample alone")
  endif()
  expect_same_file("${home}/korvel/KorvelExport.xls" "${sample_export}")
  expect_same_file("${home}/korvel/FromBackup.xls" "${sample_export}")
  expect_same_file("${home}/korvel/Korvel_Data.pdb" "${SAMPLE}/Korvel_Data.pdb")
  expect_log("${home}/korvel/hotsync.log" "${home}/korvel" "@RUN@\n${SUCCESS}\n")
  foreach(made KorvelLog.xlsx KorvelLog.csv Korvel_Data.json)
    file(SIZE "${home}/korvel/${made}" size)
    if(size LESS 100)
      fail("${home}/korvel/${made} holds ${size} bytes")
    endif()
  endforeach()

elseif(MODE STREQUAL "concurrent")
  if(NOT EXISTS "${IMAGE_TOOL}")
    message("SKIPPED: the image generator ${IMAGE_TOOL} is not built; build the native preset first "
            "(or set KORVEL_NATIVE_BIN)")
    return()
  endif()
  # Two large handhelds of different data, and what each writes alone.
  foreach(kind a b)
    if(kind STREQUAL "a")
      set(records 30000)
    else()
      set(records 29000)
    endif()
    execute_process(COMMAND "${IMAGE_TOOL}" --records ${records} --seed ${records} "${WORK}/${kind}.pdb"
                    RESULT_VARIABLE failed)
    if(failed)
      fail("${IMAGE_TOOL} could not make ${WORK}/${kind}.pdb")
    endif()
    host_path(image_${kind} "${WORK}/${kind}.pdb")
    hotsync(--handheld "${image_${kind}}" --user-dir "${WORK_HOST}${SEP}alone-${kind}" --clock ${CLOCK})
    expect_status(0)
  endforeach()
  # Both at once into one directory, several times (a pipeline runs its commands at once).
  foreach(round RANGE 1 4)
    set(user "${WORK}/together-${round}")
    set(user_host "${WORK_HOST}${SEP}together-${round}")
    execute_process(
      COMMAND ${COMMAND_LINE} --handheld "${image_a}" --user-dir "${user_host}" --clock ${CLOCK}
              --log "${user_host}-a.log"
      COMMAND ${COMMAND_LINE} --handheld "${image_b}" --user-dir "${user_host}" --clock ${CLOCK}
              --log "${user_host}-b.log"
      RESULTS_VARIABLE statuses OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(status "${statuses}")
    if(NOT statuses STREQUAL "0;0")
      fail("round ${round}: the two runs exit with ${statuses}, not 0 and 0")
    endif()
    expect_log("${user}-a.log" "${user_host}" "@RUN@\n${SUCCESS}\n")
    expect_log("${user}-b.log" "${user_host}" "@RUN@\n${SUCCESS}\n")
    # Each file is one run's complete file; nothing is left beside them.
    foreach(file KorvelExport.xls Backup/Korvel_DB.pdb)
      execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${user}/${file}" "${WORK}/alone-a/${file}"
                      RESULT_VARIABLE differs_a)
      execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${user}/${file}" "${WORK}/alone-b/${file}"
                      RESULT_VARIABLE differs_b)
      if(differs_a AND differs_b)
        fail("round ${round}: ${file} is neither run's complete file")
      endif()
    endforeach()
    expect_only_files("${user}" "Backup;KorvelExport.xls;KorvelLog.xlsx")
    expect_only_files("${user}/Backup" "Korvel_DB.pdb")
  endforeach()

elseif(MODE STREQUAL "cross")
  if(NOT EXISTS "${NATIVE}")
    message("SKIPPED: the native korvel-hotsync ${NATIVE} is not built; build the native preset first "
            "(or set KORVEL_NATIVE_BIN)")
    return()
  endif()
  file(MAKE_DIRECTORY "${WORK}/empty-image")
  set(images "${SAMPLE}" "${FIXTURES}/Korvel_Log.pdb" "${FIXTURES}/Korvel_Log.pdb" "${WORK}/empty-image")
  set(actions sync sync desktop-overwrites sync)
  foreach(i RANGE 3)
    list(GET images ${i} image)
    list(GET actions ${i} action)
    set(native_dir "${WORK}/native-${i}")
    set(wine_dir "${WORK}/wine-${i}")
    host_path(image_host "${image}")
    run_program("${NATIVE}" --handheld "${image}" --user-dir "${native_dir}" --action ${action} --clock ${CLOCK}
                --log "${native_dir}.log")
    set(native_status "${status}")
    run_lines(native_lines)
    hotsync(--handheld "${image_host}" --user-dir "${WORK_HOST}${SEP}wine-${i}" --action ${action} --clock ${CLOCK}
            --log "${WORK_HOST}${SEP}wine-${i}.log")
    run_lines(wine_lines)
    if(NOT status STREQUAL native_status OR NOT wine_lines STREQUAL native_lines)
      fail("${image}, ${action}: korvel-host exits ${status} with\n${wine_lines}\n"
           "korvel-hotsync exits ${native_status} with\n${native_lines}")
    endif()
    log_runs(native_log "${native_dir}.log" "${native_dir}")
    expect_log("${wine_dir}.log" "${WORK_HOST}${SEP}wine-${i}" "${native_log}")
    foreach(file KorvelExport.xls Backup/Korvel_DB.pdb)
      if(EXISTS "${native_dir}/${file}")
        expect_same_file("${wine_dir}/${file}" "${native_dir}/${file}")
      else()
        expect_absent("${wine_dir}/${file}")
      endif()
    endforeach()
    # The workbooks' cells are compared by tests/exports (the two libraries write the
    # digits of numbers each their own way): both builds write one, or neither does.
    if(EXISTS "${native_dir}/KorvelLog.xlsx" AND NOT EXISTS "${wine_dir}/KorvelLog.xlsx")
      fail("${image}, ${action}: korvel-host wrote no workbook where korvel-hotsync did")
    elseif(NOT EXISTS "${native_dir}/KorvelLog.xlsx")
      expect_absent("${wine_dir}/KorvelLog.xlsx")
    endif()
  endforeach()
  # What was compared must have been written.
  expect_same_file("${WORK}/wine-1/KorvelExport.xls" "${FIXTURES}/Korvel_Log-export.xls")
  expect_same_file("${WORK}/wine-0/Backup/Korvel_DB.pdb" "${WORK}/native-0/Backup/Korvel_DB.pdb")
  expect_backup_records("${WORK}/wine-0/Backup/Korvel_DB.pdb" "${SAMPLE}/Korvel_Data.pdb")

elseif(MODE STREQUAL "libreoffice")
  if(NOT SOFFICE)
    message("SKIPPED: LibreOffice is not installed (Debian's libreoffice-calc-nogui)")
    return()
  endif()
  hotsync(--handheld "${SAMPLE}" --user-dir "${USER}" --clock ${CLOCK})
  expect_status(0)
  # As the README says to open it: TAB alone separates, no text delimiter, Windows-1252,
  # English (USA); column 1 as a M/D/Y date, the Sets column standard, every value
  # column as text, so that 10:8:6 stays a text and 3/4/2024 is 4 March.
  set(columns "1/3/2/1")
  foreach(column RANGE 3 33)
    string(APPEND columns "/${column}/2")
  endforeach()
  execute_process(
    COMMAND "${SOFFICE}" --headless "-env:UserInstallation=file://${WORK}/profile"
            "--infilter=Text - txt - csv (StarCalc):9,,1,1,${columns},1033"
            --convert-to "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1"
            --outdir "${WORK}/calc" "${USER}/KorvelExport.xls"
    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(failed OR NOT EXISTS "${WORK}/calc/KorvelExport-KorvelExport.csv")
    fail("LibreOffice did not convert the export")
  endif()
  file(READ "${WORK}/calc/KorvelExport-KorvelExport.csv" cells)
  string(REPLACE "\r" "" cells "${cells}")
  file(READ "${EXPECTED}" expected)
  if(NOT cells STREQUAL expected)
    fail("LibreOffice reads the sample's export as\n${cells}\ninstead of\n${expected}")
  endif()

else()
  message(FATAL_ERROR "unknown MODE ${MODE}")
endif()
