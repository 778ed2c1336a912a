# korvel-hotsync under valgrind (cmake -P): the end-to-end HotSync of the sample
# handheld, the same with faults that take the failure paths (a reading cut short, a
# backup abandoned with its record copies held, writes failing half way), and a
# generated handheld large enough for the record list and the buffers to grow. No
# invalid access, no definite or indirect leak.
#
#   PROGRAM  korvel-hotsync    IMAGE_TOOL  korvel-bench-image
#   SAMPLE   examples/sample-handheld      WORK  a fresh directory
cmake_minimum_required(VERSION 3.25)

find_program(VALGRIND valgrind)
if(NOT VALGRIND)
  message("SKIPPED: valgrind is not installed (apt-get install valgrind)")
  return()
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${IMAGE_TOOL}" --records 3000 --exercises 300 "${WORK}/generated.pdb" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "korvel-bench-image could not write ${WORK}/generated.pdb")
endif()

# name|handheld|KORVEL_FAULTS|action|exit status of korvel-hotsync
set(runs
  "sample|${SAMPLE}||sync|0"
  "reading-cut-short|${SAMPLE}|read-fail-always=20|sync|1"
  "writes-failing|${SAMPLE}|write-fail=KorvelExport.xls@700,write-fail=Korvel_DB.pdb@1500|sync|1"
  "not-opened|${SAMPLE}|open-fail|sync|1"
  "desktop-overwrites|${SAMPLE}|read-fail=4|desktop-overwrites|1"
  "generated|${WORK}/generated.pdb||sync|0")
foreach(run IN LISTS runs)
  string(REPLACE "|" ";" parts "${run}")
  list(GET parts 0 name)
  list(GET parts 1 handheld)
  list(GET parts 2 faults)
  list(GET parts 3 action)
  list(GET parts 4 expected)
  set(report "${WORK}/${name}.valgrind")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env --unset=KORVEL_CALL_LOG "KORVEL_FAULTS=${faults}"
            "${VALGRIND}" --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect
            --log-file=${report} "${PROGRAM}" --handheld "${handheld}" --user-dir "${WORK}/${name}"
            --action ${action} --clock 3793000000 --log "${WORK}/${name}.log"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(READ "${report}" valgrind)
  if(NOT valgrind MATCHES "ERROR SUMMARY: 0 errors from 0 contexts")
    message(FATAL_ERROR "${name}: valgrind found errors:\n${valgrind}")
  endif()
  if(NOT status STREQUAL "${expected}")
    message(FATAL_ERROR "${name}: exit status ${status}, expected ${expected}\n${out}\n${err}\n${valgrind}")
  endif()
  if(NOT EXISTS "${WORK}/${name}.log")
    message(FATAL_ERROR "${name}: no HotSync log was written\n${out}\n${err}")
  endif()
  message("${name}: no error, no leak (exit status ${status})")
endforeach()
if(NOT EXISTS "${WORK}/sample/KorvelExport.xls" OR NOT EXISTS "${WORK}/sample/Backup/Korvel_DB.pdb")
  message(FATAL_ERROR "the HotSync of the sample under valgrind wrote no export or no backup")
endif()
