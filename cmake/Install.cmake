# What `cmake --install` puts where.
#
# Linux (the qt program): bin/wiblet, the desktop entry, the icons, the AppStream metainfo, the
# manual page and the documents, under the usual prefix folders. Windows (the win32 program): one
# flat folder with Wiblet.exe, README.txt, LICENSE.txt and CHANGELOG.txt, as the ZIP holds them.

# The project's web address and its AppStream id: set them to the project's own before a
# release is published; the metainfo's screenshot is looked for at <homepage>/docs/screenshot.png.
set(WIBLET_HOMEPAGE "https://wiblet.example.org" CACHE STRING "The project's web address")
set(WIBLET_APP_ID "org.example.wiblet" CACHE STRING "The AppStream id of the Linux program")
set(WIBLET_MAINTAINER "The Wiblet developers <wiblet@example.org>" CACHE STRING
    "Who answers for the packages: name <mail address>")

if(WIBLET_PLATFORM STREQUAL "qt")
  # The folders of GNUInstallDirs (see the top CMakeLists.txt). A copy in the bin folder of a prefix that
  # holds the desktop entry is an installed one, which keeps its settings per user (src/forms/folders.h).
  set(WIBLET_DATA_DIR ${CMAKE_INSTALL_DATADIR})
  set(WIBLET_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
  install(TARGETS wiblet RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/wiblet.desktop DESTINATION ${WIBLET_DATA_DIR}/applications)
  foreach(size 16 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/assets/icons/wiblet-${size}.png
            DESTINATION ${WIBLET_DATA_DIR}/icons/hicolor/${size}x${size}/apps RENAME wiblet.png)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/assets/icons/wiblet.svg DESTINATION ${WIBLET_DATA_DIR}/icons/hicolor/scalable/apps)

  set(WIBLET_GENERATED ${CMAKE_BINARY_DIR}/generated)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/wiblet.metainfo.xml.in
                 ${WIBLET_GENERATED}/${WIBLET_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${WIBLET_GENERATED}/${WIBLET_APP_ID}.metainfo.xml DESTINATION ${WIBLET_DATA_DIR}/metainfo)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/wiblet.6.in ${WIBLET_GENERATED}/wiblet.6 @ONLY)
  install(FILES ${WIBLET_GENERATED}/wiblet.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${WIBLET_DOC_DIR})
elseif(WIBLET_PLATFORM STREQUAL "win32")
  install(TARGETS Wiblet RUNTIME DESTINATION .)
  # NOTE: .txt with CRLF line ends, so that a double click opens them on Windows and every editor
  # there shows their lines. The README is the one for Windows users, not the repository's.
  set(WIBLET_VERSION ${PROJECT_VERSION})
  set(WIBLET_GENERATED ${CMAKE_BINARY_DIR}/generated)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt ${WIBLET_GENERATED}/README.txt @ONLY
                 NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${WIBLET_GENERATED}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${WIBLET_GENERATED}/CHANGELOG.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${WIBLET_GENERATED}/README.txt ${WIBLET_GENERATED}/LICENSE.txt ${WIBLET_GENERATED}/CHANGELOG.txt
          DESTINATION .)
endif()
