# Fails when a file of a layer includes a folder above its own, and when the page that
# tells the layers (docs/layout.md) tells another order than the list.
#   cmake -DSOURCE=<source tree> [-DLAYERS=<file>] [-DLAYOUT=<file>] -P cmake/CheckLayers.cmake
# The layers, top first, are KORVEL_LAYERS of LAYERS (cmake/Layers.cmake), the list the
# build reads too. The page names them in the folder tree of its first fenced block, top
# first, down to the block's first empty line; the folders after that line are not
# layers and may include anything. Only quoted includes of a layer's folder count, as
# #include "databases/DesktopFile.h": the compiler finds each of them under SOURCE.
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED SOURCE)
  message(FATAL_ERROR "usage: cmake -DSOURCE=<source tree> [-DLAYERS=<file>] [-DLAYOUT=<file>] -P CheckLayers.cmake")
endif()
if(NOT DEFINED LAYERS)
  set(LAYERS ${SOURCE}/cmake/Layers.cmake)
endif()
if(NOT DEFINED LAYOUT)
  set(LAYOUT ${SOURCE}/docs/layout.md)
endif()

# The lines of a file as a list. What would cut or join a list's elements (";", a
# bracket, a line's final backslash) is replaced first; none of them can be part of
# the includes that count.
function(korvel_lines path out)
  file(READ ${path} text)
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE "\\" "/" text "${text}")
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "[" "(" text "${text}")
  string(REPLACE "]" ")" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

include(${LAYERS})
set(layers ${KORVEL_LAYERS})
list(LENGTH layers layer_count)
if(layer_count LESS 2)
  message(FATAL_ERROR "${LAYERS}: KORVEL_LAYERS names no layers")
endif()
set(problems)
set(seen)
foreach(layer IN LISTS layers)
  if(layer IN_LIST seen)
    list(APPEND problems "${LAYERS}: the layer ${layer}/ is named twice")
  elseif(NOT IS_DIRECTORY ${SOURCE}/${layer})
    list(APPEND problems "${LAYERS}: the layer ${layer}/ is not a folder of ${SOURCE}")
  endif()
  list(APPEND seen ${layer})
endforeach()

# The page's layers: the folders that open a line of its first fenced block, until the
# block's first empty line.
korvel_lines(${LAYOUT} doc)
set(told)
set(in_block FALSE)
foreach(line IN LISTS doc)
  if(line MATCHES "^```")
    if(in_block)
      break()
    endif()
    set(in_block TRUE)
  elseif(in_block)
    if(line MATCHES "^[ \t]*$")
      if(told)
        break()
      endif()
    elseif(line MATCHES "^([A-Za-z0-9_.-]+)/([ \t]|$)")
      list(APPEND told ${CMAKE_MATCH_1})
    endif()
  endif()
endforeach()
if(NOT told STREQUAL layers)
  string(REPLACE ";" "/ " told_order "${told}")
  string(REPLACE ";" "/ " listed_order "${layers}")
  list(APPEND problems "${LAYOUT}: its tree tells the layers as ${told_order}/, but ${LAYERS} lists ${listed_order}/")
endif()

set(file_count 0)
set(index 0)
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${SOURCE}
       ${SOURCE}/${layer}/*.h ${SOURCE}/${layer}/*.hpp ${SOURCE}/${layer}/*.c ${SOURCE}/${layer}/*.cc
       ${SOURCE}/${layer}/*.cpp ${SOURCE}/${layer}/*.rc)
  list(SORT files)
  foreach(file IN LISTS files)
    math(EXPR file_count "${file_count} + 1")
    korvel_lines(${SOURCE}/${file} lines)
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"(([^\"/]+)/[^\"]*)\"")
        set(included ${CMAKE_MATCH_1})
        set(folder ${CMAKE_MATCH_2})
        list(FIND layers ${folder} above)
        if(included MATCHES "(^|/)[.][.](/|$)")
          # A path that climbs could reach any folder: each include names its layer.
          list(APPEND problems "${file}:${number}: #include \"${included}\" climbs with \"..\": name the folder")
        elseif(above GREATER_EQUAL 0 AND above LESS index)
          list(APPEND problems
               "${file}:${number}: #include \"${included}\" runs up: ${layer}/ is below ${folder}/")
        endif()
      endif()
    endforeach()
  endforeach()
  math(EXPR index "${index} + 1")
endforeach()

string(REPLACE ";" "/ " order "${layers}")
if(problems)
  # One line each, unwrapped, for an editor to jump to.
  foreach(problem IN LISTS problems)
    message(NOTICE "${problem}")
  endforeach()
  list(LENGTH problems problem_count)
  message(FATAL_ERROR "${problem_count} problem(s) with the layers of ${LAYERS} (top first: ${order}/): "
                      "a folder includes only its own and those below it")
endif()
message(STATUS "${file_count} files of ${layer_count} layers (top first: ${order}/): no include runs up")
