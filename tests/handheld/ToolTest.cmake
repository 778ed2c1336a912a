# Runs korvel-handheld the way a test needs it (cmake -P, one MODE per test):
#   rebuild   TOOL SOURCE EXPECTED WORK  build SOURCE and compare with EXPECTED byte for byte
#   roundtrip TOOL DATABASE WORK         dump, build the dump, compare; dump again, compare texts
#   refuse    TOOL CASE WORK             build CASE must fail with status 1 and the message
#                                        that the case's "comment" gives after "expect: "
#   refusedump TOOL DATABASE EXPECT WORK dump DATABASE must fail with status 1 and EXPECT
#   generated TOOL GENERATOR SEED WORK   a database that GENERATOR (tests/handheld/filler-image.pl)
#                                        writes with non-zero filler and Windows-1252 texts:
#                                        every record decoded, the texts as UTF-8, and the
#                                        round trip as above
#   cli       TOOL ARGS STATUS OUT ERR WORK  the tool with ARGS (separated by spaces, @WORK@ replaced)
#                                        exits STATUS, its standard output matches the
#                                        regular expression OUT and its error output ERR;
#                                        @WORK@/mixed is an image of the sample and a
#                                        malformed file, @WORK@/empty an empty directory
cmake_minimum_required(VERSION 3.25)
file(MAKE_DIRECTORY "${WORK}")

function(run_tool status_var output_var)
  execute_process(COMMAND "${TOOL}" ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${status_var} "${status}" PARENT_SCOPE)
  set(${output_var} "${out}${err}" PARENT_SCOPE)
endfunction()

# The same with standard output alone, for a dump compared as text (standard error says
# what was written).
function(run_tool_output status_var output_var)
  execute_process(COMMAND "${TOOL}" ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out)
  set(${status_var} "${status}" PARENT_SCOPE)
  set(${output_var} "${out}" PARENT_SCOPE)
endfunction()

function(same_bytes a b)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${a}" "${b}" RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "${a} and ${b} differ")
  endif()
endfunction()

# Dump DATABASE, build the dump, compare; dump again, compare the texts.
function(roundtrip)
  run_tool(status out dump "${DATABASE}" "${WORK}/dump.json")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dump failed (${status}): ${out}")
  endif()
  run_tool(status out build "${WORK}/dump.json" "${WORK}/again.pdb")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "build of the dump failed (${status}): ${out}")
  endif()
  same_bytes("${WORK}/again.pdb" "${DATABASE}")
  run_tool_output(status out dump "${WORK}/again.pdb")
  file(READ "${WORK}/dump.json" first)
  if(NOT out STREQUAL first)
    message(FATAL_ERROR "a second dump differs from the first")
  endif()
endfunction()

if(MODE STREQUAL "rebuild")
  run_tool(status out build "${SOURCE}" "${WORK}/rebuilt.pdb")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "build failed (${status}): ${out}")
  endif()
  same_bytes("${WORK}/rebuilt.pdb" "${EXPECTED}")
elseif(MODE STREQUAL "roundtrip")
  roundtrip()
elseif(MODE STREQUAL "generated")
  set(DATABASE "${WORK}/generated.pdb")
  execute_process(COMMAND perl "${GENERATOR}" ${SEED} 8 72 "${DATABASE}" RESULT_VARIABLE failed ERROR_VARIABLE err)
  if(failed)
    message(FATAL_ERROR "the generator failed: ${err}")
  endif()
  roundtrip()
  file(READ "${WORK}/dump.json" dump)
  string(REGEX MATCHALL "\"(exercise|log)\": {" decoded "${dump}")
  list(LENGTH decoded count)
  string(FIND "${dump}" "\"hex\"" hex)
  string(FIND "${dump}" "\"categoryFiller\"" categories)
  if(NOT count EQUAL 80 OR NOT hex EQUAL -1 OR categories EQUAL -1)
    message(FATAL_ERROR "${count} of the 80 records decoded, or the category block not; the dump:\n${dump}")
  endif()
  # Windows-1252 as UTF-8: é, the euro sign, the undefined bytes as escaped C1 controls.
  foreach(text "\"name\": \"Korvel Data é\"" "\"Übungen\"" "\"€ 12\""
               "\\u0081\\u008d\\u008f\\u0090\\u009d")
    string(FIND "${dump}" "${text}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the dump does not hold ${text}")
    endif()
  endforeach()
elseif(MODE STREQUAL "refuse" OR MODE STREQUAL "refusedump")
  if(MODE STREQUAL "refuse")
    file(READ "${CASE}" description)
    string(JSON comment ERROR_VARIABLE unreadable GET "${description}" comment)
    if(unreadable)
      # A case that is not JSON itself states its message without quotes.
      string(REGEX MATCH "expect: [^\"]*" comment "${description}")
    endif()
    string(REGEX REPLACE "^expect: " "" EXPECT "${comment}")
    run_tool(status out build "${CASE}" "${WORK}/refused.pdb")
    if(EXISTS "${WORK}/refused.pdb")
      message(FATAL_ERROR "a refused description still wrote ${WORK}/refused.pdb")
    endif()
  else()
    run_tool(status out dump "${DATABASE}")
  endif()
  if(NOT status EQUAL 1)
    message(FATAL_ERROR "expected status 1, got ${status}: ${out}")
  endif()
  string(FIND "${out}" "${EXPECT}" at)
  if(at LESS 0)
    message(FATAL_ERROR "expected the message\n  ${EXPECT}\ngot\n  ${out}")
  endif()
elseif(MODE STREQUAL "cli")
  file(REMOVE_RECURSE "${WORK}/mixed" "${WORK}/empty")
  file(MAKE_DIRECTORY "${WORK}/mixed" "${WORK}/empty")
  file(COPY "${SAMPLE}" "${TRUNCATED}" DESTINATION "${WORK}/mixed")
  string(REPLACE "@WORK@" "${WORK}" ARGS "${ARGS}")
  separate_arguments(ARGS UNIX_COMMAND "${ARGS}")
  execute_process(COMMAND "${TOOL}" ${ARGS} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status STREQUAL "${STATUS}" OR NOT out MATCHES "${OUT}" OR NOT err MATCHES "${ERR}")
    message(FATAL_ERROR "${ARGS}: expected status ${STATUS}, output matching\n  ${OUT}\nand errors matching\n"
                        "  ${ERR}\ngot status ${status}, output\n${out}\nerrors\n${err}")
  endif()
else()
  message(FATAL_ERROR "unknown MODE ${MODE}")
endif()
