# Two builds of one commit give byte-identical programs and packages (the DEB and the ZIP).
#
# - The compiler writes the build's own folders nowhere into the objects (__FILE__, debug
#   information): they are mapped to "." and "build".
# - CPack stamps every file and archive member with $SOURCE_DATE_EPOCH when it is set; it is set to
#   the release's date (noon, UTC, as the package's changelog has it) unless the builder gives
#   another one. See cmake/CPackProject.cmake.in.
# - The mingw-w64 linker writes no time of the link into Wiblet.exe's header (and the strip of the
#   packaging, run under $SOURCE_DATE_EPOCH, writes the release's time there).
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=." "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")
endif()
if(MINGW)
  add_link_options(LINKER:--no-insert-timestamp)
endif()

# The release date as seconds since 1970 at 12:00 UTC (days from the civil date, proleptic Gregorian).
string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" _date "${WIBLET_RELEASE_DATE}")
if(NOT _date)
  message(FATAL_ERROR "WIBLET_RELEASE_DATE '${WIBLET_RELEASE_DATE}' is no YYYY-MM-DD date")
endif()
math(EXPR _y "${CMAKE_MATCH_1}")
math(EXPR _m "${CMAKE_MATCH_2}")
math(EXPR _d "${CMAKE_MATCH_3}")
if(_m LESS_EQUAL 2)
  math(EXPR _y "${_y} - 1")
  math(EXPR _mp "${_m} + 9")
else()
  math(EXPR _mp "${_m} - 3")
endif()
math(EXPR _era "${_y} / 400")
math(EXPR _yoe "${_y} - ${_era} * 400")
math(EXPR _doy "(153 * ${_mp} + 2) / 5 + ${_d} - 1")
math(EXPR _doe "${_yoe} * 365 + ${_yoe} / 4 - ${_yoe} / 100 + ${_doy}")
math(EXPR WIBLET_RELEASE_EPOCH "(${_era} * 146097 + ${_doe} - 719468) * 86400 + 12 * 3600")

configure_file(${CMAKE_CURRENT_LIST_DIR}/CPackProject.cmake.in ${CMAKE_BINARY_DIR}/CPackProject.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackProject.cmake)
