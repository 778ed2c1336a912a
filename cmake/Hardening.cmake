# The native programs built with the distribution's hardening flags, as a Debian
# package's build takes them from dpkg-buildflags: fortified C library calls, the stack
# protector, read-only relocations bound at load time (bind-now). Everything the build
# compiles takes them, since the programs' libraries are shared with the tests and the
# benchmarks. Link-time optimisation stays off: the build types choose the optimisation.
# Not for the cross build (MinGW has no such flags) nor the sanitizers' build.
option(KORVEL_HARDENING "Build the native programs with dpkg-buildflags' hardening flags" ON)
if(WIN32 OR KORVEL_SANITIZE OR NOT KORVEL_HARDENING)
  return()
endif()
find_program(KORVEL_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT KORVEL_DPKG_BUILDFLAGS)
  message(WARNING "dpkg-buildflags is missing: the programs are built without the distribution's hardening flags")
  return()
endif()
foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
  # In the source directory: its path is the one the reproducible-build prefix map takes away.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all optimize=-lto"
            ${KORVEL_DPKG_BUILDFLAGS} --get ${kind}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE KORVEL_HARDENING_${kind}
    OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(KORVEL_HARDENING_${kind} UNIX_COMMAND "${KORVEL_HARDENING_${kind}}")
  # The build type's optimisation and debugging information, not dpkg's -O2 -g.
  list(FILTER KORVEL_HARDENING_${kind} EXCLUDE REGEX "^-(O.*|g)$")
endforeach()
add_compile_options(${KORVEL_HARDENING_CPPFLAGS}
                    "$<$<COMPILE_LANGUAGE:C>:${KORVEL_HARDENING_CFLAGS}>"
                    "$<$<COMPILE_LANGUAGE:CXX>:${KORVEL_HARDENING_CXXFLAGS}>")
add_link_options(${KORVEL_HARDENING_LDFLAGS})
