# libxlsxwriter for the cross build: Debian's source package, which scripts/setup.sh
# unpacks into build/sources/libxlsxwriter, built as a static library into this build
# tree with Debian's zlib for MinGW-w64 (libz-mingw-w64-dev). Numbers go through the
# library's own locale-independent formatter (USE_DTOA_LIBRARY): the C runtime's
# snprintf would write "0,1" into the XML in a process with a German locale.
include(ExternalProject)

set(KORVEL_XLSXWRITER_SOURCE ${CMAKE_SOURCE_DIR}/build/sources/libxlsxwriter CACHE PATH
    "Debian's source package of libxlsxwriter, unpacked (scripts/setup.sh puts it there)")
if(NOT EXISTS ${KORVEL_XLSXWRITER_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "libxlsxwriter's source is not in ${KORVEL_XLSXWRITER_SOURCE}: run scripts/setup.sh")
endif()

set(KORVEL_XLSXWRITER_PREFIX ${CMAKE_BINARY_DIR}/libxlsxwriter)
set(KORVEL_XLSXWRITER_LIBRARY ${KORVEL_XLSXWRITER_PREFIX}/lib/libxlsxwriter.a)
ExternalProject_Add(libxlsxwriter_cross
  SOURCE_DIR ${KORVEL_XLSXWRITER_SOURCE}
  BINARY_DIR ${KORVEL_XLSXWRITER_PREFIX}/build
  INSTALL_DIR ${KORVEL_XLSXWRITER_PREFIX}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
    -DCMAKE_INSTALL_LIBDIR=lib
    -DBUILD_SHARED_LIBS=OFF
    -DUSE_DTOA_LIBRARY=ON
    -DUSE_SYSTEM_MINIZIP=OFF
    -DBUILD_TESTS=OFF
    -DBUILD_EXAMPLES=OFF
    -DZLIB_ROOT=/usr/i686-w64-mingw32
  BUILD_BYPRODUCTS ${KORVEL_XLSXWRITER_LIBRARY}
  UPDATE_COMMAND ""
  # Its own warnings are not ours to fix.
  LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)

file(MAKE_DIRECTORY ${KORVEL_XLSXWRITER_PREFIX}/include)
find_library(KORVEL_MINGW_ZLIB NAMES libz.a z PATHS /usr/i686-w64-mingw32/lib NO_DEFAULT_PATH REQUIRED)
add_library(korvel_xlsxwriter STATIC IMPORTED GLOBAL)
set_target_properties(korvel_xlsxwriter PROPERTIES
  IMPORTED_LOCATION ${KORVEL_XLSXWRITER_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${KORVEL_XLSXWRITER_PREFIX}/include
  INTERFACE_LINK_LIBRARIES ${KORVEL_MINGW_ZLIB})
add_dependencies(korvel_xlsxwriter libxlsxwriter_cross)
