# The layers, top first, written here alone: a folder includes only its own and the
# folders below it (CheckLayers.cmake holds every include to that, and docs/layout.md's
# tree to this order), the build adds the folders bottom first, and each layer's library
# links only the layers below it. A new folder is one line here.
set(KORVEL_LAYERS
  tools
  exports
  workbook
  training
  conduit
  config
  output
  databases
  logging
  records
  handheld
  korvel
  pdb
  cli
  charset
  platform
  abi)

# The portable core, the layers from its top to its bottom: the DLL is made of their
# libraries, one a layer, each named korvel_FOLDER, but output/'s sources are in
# korvel_databases (databases/CMakeLists.txt says why).
set(KORVEL_CORE_TOP conduit)
set(KORVEL_CORE_BOTTOM records)

# The core's libraries, top first (GNU ld takes from an archive only what the files
# before it use), into `out`; for the folders' CMakeLists.txt, once the core's are read.
function(korvel_core_libraries out)
  list(FIND KORVEL_LAYERS ${KORVEL_CORE_TOP} top)
  list(FIND KORVEL_LAYERS ${KORVEL_CORE_BOTTOM} bottom)
  set(libraries)
  foreach(index RANGE ${top} ${bottom})
    list(GET KORVEL_LAYERS ${index} layer)
    if(TARGET korvel_${layer})
      list(APPEND libraries korvel_${layer})
    endif()
  endforeach()
  set(${out} ${libraries} PARENT_SCOPE)
endfunction()
