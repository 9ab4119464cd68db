# The program's one version number is project(VERSION) in the top CMakeLists.txt; from it come
# --version, the Windows version resource, the packages and the metainfo.
#
# The release date goes with the version: the metainfo's release, the man page and the package's
# changelog carry it. Change both together, and add the release to CHANGELOG.md.
set(WIBLET_RELEASE_DATE "2026-12-20")
# The copyright line of --version and the about box's notice, as LICENSE states it.
set(WIBLET_COPYRIGHT "Copyright (c) 2026 The Wiblet developers")

# The Windows version resource shows the version as "<major>.<minor, two digits>" (1.00), with
# ".<patch>" only when there is one.
if(PROJECT_VERSION_MINOR LESS 10)
  set(WIBLET_VERSION_SHORT_TEXT "${PROJECT_VERSION_MAJOR}.0${PROJECT_VERSION_MINOR}")
else()
  set(WIBLET_VERSION_SHORT_TEXT "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")
endif()
if(NOT PROJECT_VERSION_PATCH EQUAL 0)
  string(APPEND WIBLET_VERSION_SHORT_TEXT ".${PROJECT_VERSION_PATCH}")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/wiblet_version.h.in ${CMAKE_BINARY_DIR}/generated/wiblet_version.h @ONLY)
add_library(wiblet_version INTERFACE)
target_include_directories(wiblet_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
