# libxlsxwriter for both builds, so that natively and under wine the same library with
# the same options writes every workbook: Debian's source package, which scripts/setup.sh
# unpacks into build/sources/libxlsxwriter, copied into this build tree, patched with
# cmake/xlsxwriter/*.patch and built as a static library (the target korvel_xlsxwriter).
#
# - Numbers go through the library's own formatter (USE_DTOA_LIBRARY): the shortest
#   digits that read back as the same double, the same on both builds and in any locale
#   (the C runtime's snprintf would write "0,1" in a process with a German locale).
# - Members are deflated at KORVEL_DEFLATE_LEVEL (deflate-level.patch) with
#   KORVEL_DEFLATE: natively on amd64 ISA-L's igzip (isal-deflate.patch; libisal2 becomes
#   a dependency of the package), else zlib. docs/benchmarks.md has the measurements.
# - Natively, temporary files are unnamed ones in the library's temporary directory
#   (unnamed-tmpfile.patch), which under a HotSync is the step's scratch folder.
# - For Windows, the library's own printf calls go to msvcrt's (__USE_MINGW_ANSI_STDIO=0)
#   rather than MinGW's, which writes a character at a time: every conversion the
#   library uses prints alike in both (tests/exports/check_library_formats.py).
include(ExternalProject)

set(KORVEL_XLSXWRITER_SOURCE ${CMAKE_SOURCE_DIR}/build/sources/libxlsxwriter CACHE PATH
    "Debian's source package of libxlsxwriter, unpacked (scripts/setup.sh puts it there)")
if(NOT EXISTS ${KORVEL_XLSXWRITER_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "libxlsxwriter's source is not in ${KORVEL_XLSXWRITER_SOURCE}: run scripts/setup.sh")
endif()

if(NOT WIN32 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  set(korvel_default_deflate isal)
else()
  set(korvel_default_deflate zlib)  # Debian has no ISA-L for MinGW
endif()
set(KORVEL_DEFLATE ${korvel_default_deflate} CACHE STRING "The workbook's deflate: isal (amd64, natively) or zlib")
set_property(CACHE KORVEL_DEFLATE PROPERTY STRINGS isal zlib)
set(KORVEL_DEFLATE_LEVEL 1 CACHE STRING "The workbook members' deflate level (zlib 0 to 9, ISA-L 0 to 3)")
if(KORVEL_DEFLATE STREQUAL "isal" AND (WIN32 OR NOT KORVEL_DEFLATE_LEVEL MATCHES "^[0-3]$"))
  message(FATAL_ERROR "KORVEL_DEFLATE=isal is for native builds, at a KORVEL_DEFLATE_LEVEL of 0 to 3")
endif()

set(KORVEL_XLSXWRITER_PREFIX ${CMAKE_BINARY_DIR}/libxlsxwriter)
set(KORVEL_XLSXWRITER_LIBRARY ${KORVEL_XLSXWRITER_PREFIX}/lib/libxlsxwriter.a)
set(korvel_xlsxwriter_patched ${KORVEL_XLSXWRITER_PREFIX}/source)

# The patched copy, made again when a patch changes, and then built afresh: a file a
# patch no longer changes comes back with its old time.
file(GLOB korvel_xlsxwriter_patches ${CMAKE_SOURCE_DIR}/cmake/xlsxwriter/*.patch)
list(SORT korvel_xlsxwriter_patches)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${korvel_xlsxwriter_patches})
set(korvel_patch_stamp "${KORVEL_XLSXWRITER_SOURCE}")
foreach(patch IN LISTS korvel_xlsxwriter_patches)
  file(SHA256 ${patch} digest)
  string(APPEND korvel_patch_stamp "\n${patch} ${digest}")
endforeach()
set(korvel_patch_stamp_file ${KORVEL_XLSXWRITER_PREFIX}/source.stamp)
if(EXISTS ${korvel_patch_stamp_file})
  file(READ ${korvel_patch_stamp_file} korvel_patch_stamp_was)
endif()
if(NOT korvel_patch_stamp STREQUAL "${korvel_patch_stamp_was}")
  find_program(KORVEL_PATCH patch REQUIRED)
  file(REMOVE_RECURSE ${korvel_xlsxwriter_patched} ${korvel_patch_stamp_file} ${KORVEL_XLSXWRITER_PREFIX}/build
       ${KORVEL_XLSXWRITER_PREFIX}/stamp)
  file(COPY ${KORVEL_XLSXWRITER_SOURCE}/ DESTINATION ${korvel_xlsxwriter_patched})
  foreach(patch IN LISTS korvel_xlsxwriter_patches)
    execute_process(COMMAND ${KORVEL_PATCH} -p1 --batch --quiet -i ${patch}
                    WORKING_DIRECTORY ${korvel_xlsxwriter_patched} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${patch} does not apply to ${KORVEL_XLSXWRITER_SOURCE}")
    endif()
  endforeach()
  file(WRITE ${korvel_patch_stamp_file} "${korvel_patch_stamp}")
endif()

set(korvel_xlsxwriter_flags -DLXW_DEFLATE_LEVEL=${KORVEL_DEFLATE_LEVEL})
if(WIN32)
  list(APPEND korvel_xlsxwriter_flags -D__USE_MINGW_ANSI_STDIO=0)
  set(korvel_toolchain -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DZLIB_ROOT=/usr/i686-w64-mingw32)
  find_library(KORVEL_DEFLATE_LIBRARY NAMES libz.a z PATHS /usr/i686-w64-mingw32/lib NO_DEFAULT_PATH REQUIRED)
else()
  # The distribution's hardening flags, as everything else of this build takes them
  # (cmake/Hardening.cmake; empty where it is off); its prefix map keeps the source
  # tree's path out of the library's messages.
  list(APPEND korvel_xlsxwriter_flags ${KORVEL_HARDENING_CPPFLAGS} ${KORVEL_HARDENING_CFLAGS})
  set(korvel_toolchain -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER} -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER})
  if(KORVEL_DEFLATE STREQUAL "isal")
    list(APPEND korvel_xlsxwriter_flags -DLXW_ISAL_DEFLATE)
    find_library(KORVEL_DEFLATE_LIBRARY isal REQUIRED)  # libisal-dev
  else()
    find_package(ZLIB REQUIRED)
    set(KORVEL_DEFLATE_LIBRARY ZLIB::ZLIB)
  endif()
endif()
list(JOIN korvel_xlsxwriter_flags " " korvel_xlsxwriter_flags)

ExternalProject_Add(libxlsxwriter_build
  SOURCE_DIR ${korvel_xlsxwriter_patched}
  BINARY_DIR ${KORVEL_XLSXWRITER_PREFIX}/build
  STAMP_DIR ${KORVEL_XLSXWRITER_PREFIX}/stamp
  INSTALL_DIR ${KORVEL_XLSXWRITER_PREFIX}
  CMAKE_ARGS ${korvel_toolchain}
  CMAKE_CACHE_ARGS
    -DCMAKE_BUILD_TYPE:STRING=Release
    -DCMAKE_C_FLAGS:STRING=${korvel_xlsxwriter_flags}
    -DCMAKE_INSTALL_PREFIX:PATH=<INSTALL_DIR>
    -DCMAKE_INSTALL_LIBDIR:STRING=lib
    -DBUILD_SHARED_LIBS:BOOL=OFF
    -DUSE_DTOA_LIBRARY:BOOL=ON
    -DUSE_SYSTEM_MINIZIP:BOOL=OFF
    -DBUILD_TESTS:BOOL=OFF
    -DBUILD_EXAMPLES:BOOL=OFF
  # Into this build tree, also while CPack installs the project into its staging tree.
  INSTALL_COMMAND ${CMAKE_COMMAND} -E env --unset=DESTDIR ${CMAKE_COMMAND} --install <BINARY_DIR>
  BUILD_BYPRODUCTS ${KORVEL_XLSXWRITER_LIBRARY}
  UPDATE_COMMAND ""
  # Its own warnings are not ours to fix.
  LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)

file(MAKE_DIRECTORY ${KORVEL_XLSXWRITER_PREFIX}/include)
add_library(korvel_xlsxwriter STATIC IMPORTED GLOBAL)
set_target_properties(korvel_xlsxwriter PROPERTIES
  IMPORTED_LOCATION ${KORVEL_XLSXWRITER_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${KORVEL_XLSXWRITER_PREFIX}/include
  INTERFACE_LINK_LIBRARIES ${KORVEL_DEFLATE_LIBRARY}
  KORVEL_PATCHED_SOURCE ${korvel_xlsxwriter_patched})  # what the build compiles, for the tests
add_dependencies(korvel_xlsxwriter libxlsxwriter_build)
