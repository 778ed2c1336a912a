# Run by cpack after the ZIP (CPACK_POST_BUILD_SCRIPTS): the setup program, made by
# makensis from the same stripped files the ZIP holds, beside the ZIP.
set(staged ${CPACK_TEMPORARY_DIRECTORY})
set(size 0)
foreach(name KorvelConduit.dll korvel-export.exe KorvelConduit-INSTALL.txt)
  if(NOT EXISTS ${staged}/${name})
    message(FATAL_ERROR "the setup program: ${staged}/${name} is missing")
  endif()
  file(SIZE ${staged}/${name} bytes)
  math(EXPR size "${size} + ${bytes}")
endforeach()
math(EXPR size_kb "(${size} + 1023) / 1024")
set(setup ${CPACK_PACKAGE_DIRECTORY}/${CPACK_KORVEL_SETUP_NAME})
execute_process(
  COMMAND ${CPACK_KORVEL_MAKENSIS} -V2 -WX -DVERSION=${CPACK_KORVEL_VERSION} "-DPUBLISHER=${CPACK_PACKAGE_VENDOR}"
          -DSTAGED=${staged} -DSIZE_KB=${size_kb} -DOUTFILE=${setup} ${CPACK_KORVEL_SETUP_SCRIPT}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "makensis failed (${status}):\n${output}")
endif()
message(STATUS "Setup program: ${setup}")
