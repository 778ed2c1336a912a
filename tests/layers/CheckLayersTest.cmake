# The layer check (cmake/CheckLayers.cmake) on copies of the small tree beside this file
# and of the source tree itself, each changed as a case says: one include that runs up
# planted (in place of a "// PLANT" line, else as the file's first line), a line
# appended, a layer's folder removed, or nothing.
#   cmake -DCHECK=<CheckLayers.cmake> -DFIXTURE=<tree> -DSOURCE=<source tree> -DWORK=<dir>
#         -P CheckLayersTest.cmake
cmake_minimum_required(VERSION 3.25)

# NAME|TREE (fixture or source)|CHANGE (none, plant, append, remove)|FILE or FOLDER|LINE|what the
# check says: on success its closing line, on failure the problem's line.
set(cases
  "a-tree-that-keeps-to-its-layers|fixture|none|||no include runs up"
  "one-layer-up|fixture|plant|middle/Middle.cpp|#include \"top/Top.h\"|middle/Middle.cpp:11: #include \"top/Top.h\" runs up: middle/ is below top/"
  "two-layers-up-spelled-loosely|fixture|plant|bottom/Bottom.h|  #  include\t\"top/Top.h\"  // why not|bottom/Bottom.h:2: #include \"top/Top.h\" runs up: bottom/ is below top/"
  "a-path-that-climbs|fixture|plant|bottom/Bottom.h|#include \"../top/Top.h\"|bottom/Bottom.h:2: #include \"../top/Top.h\" climbs with \"..\": name the folder"
  "a-layer-without-its-folder|fixture|remove|middle||the layer middle/ is not a folder of"
  "a-layer-the-page-does-not-tell|fixture|append|cmake/Layers.cmake|list(INSERT KORVEL_LAYERS 1 tests)|docs/layout.md: its tree tells the layers as top/ middle/ bottom/, but"
  "this-tree-with-databases-including-output|source|plant|databases/DatabaseManager.cpp|#include \"output/ExportFile.h\"|databases/DatabaseManager.cpp:1: #include \"output/ExportFile.h\" runs up: databases/ is below output/")

set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 tree)
  list(GET fields 2 change)
  list(GET fields 3 path)
  list(GET fields 4 planted)
  list(GET fields 5 expected)

  set(copy ${WORK}/${name})
  file(REMOVE_RECURSE ${copy})
  file(MAKE_DIRECTORY ${copy})
  if(tree STREQUAL "fixture")
    file(COPY ${FIXTURE}/ DESTINATION ${copy})
  else()
    # The list of the layers, the page that tells them and the folders of the build, not
    # the build itself.
    file(GLOB entries LIST_DIRECTORIES true ${SOURCE}/*)
    foreach(entry IN LISTS entries)
      get_filename_component(entry_name ${entry} NAME)
      if(entry_name STREQUAL "docs" OR entry_name STREQUAL "cmake" OR EXISTS ${entry}/CMakeLists.txt)
        file(COPY ${entry} DESTINATION ${copy})
      endif()
    endforeach()
  endif()

  if(change STREQUAL "plant")
    file(READ ${copy}/${path} text)
    string(FIND "${text}" "// PLANT" at)
    if(at GREATER_EQUAL 0)
      string(REPLACE "// PLANT" "${planted}" text "${text}")
    else()
      set(text "${planted}\n${text}")
    endif()
    file(WRITE ${copy}/${path} "${text}")
  elseif(change STREQUAL "append")
    file(APPEND ${copy}/${path} "${planted}\n")
  elseif(change STREQUAL "remove")
    file(REMOVE_RECURSE ${copy}/${path})
  endif()

  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE=${copy} -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(FIND "${output}" "${expected}" found)
  if(change STREQUAL "none")
    set(wanted 0)
  else()
    set(wanted "not 0")
  endif()
  if(result EQUAL 0)
    set(got 0)
  else()
    set(got "not 0")
  endif()
  if(NOT got STREQUAL wanted OR found LESS 0)
    message(NOTICE "FAILED ${name}: wanted exit ${wanted} and \"${expected}\", got exit ${result}:\n${output}")
    math(EXPR failures "${failures} + 1")
  else()
    message(STATUS "${name}: ${expected}")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) of the layer check failed")
endif()
