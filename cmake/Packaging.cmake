# The packages, made by CPack in a build folder:
#   build/linux:         cpack -G DEB   -> wiblet_<version>_<arch>.deb
#   build/windows-cross: cpack -G ZIP   -> Wiblet-<version>-win64.zip
# Both hold what `cmake --install` installs (cmake/Install.cmake); the DEB also gets what Debian
# asks of a package (packaging/deb_staging.cmake).
set(CPACK_PACKAGE_VENDOR "The Wiblet developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "little statue on the desktop that pours a stream of droplets")
set(CPACK_PACKAGE_HOMEPAGE_URL ${WIBLET_HOMEPAGE})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIBLET_PLATFORM STREQUAL "qt")
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME wiblet)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  # One text (a list would lose its semicolons), lines of less than 80 characters.
  set(CPACK_PACKAGE_DESCRIPTION "A little statue of a boy stands on the desktop, always on top, cut out to
his own outline. From his hands a stream of light-grey droplets arcs to the
left and falls to the bottom of the work area; when only a few are left, he
shivers. Drag him anywhere; right-click him for his menu. Runs on X11.")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${WIBLET_MAINTAINER})
  # NOTE: not "games", whose programs Debian puts in /usr/games.
  set(CPACK_DEBIAN_PACKAGE_SECTION x11)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The shared libraries the program links, as dpkg-shlibdeps finds them; besides them Qt's X11
  # platform plugin, which Qt loads at run time, and fonts with Japanese glyphs for the menu and
  # the about box. NOTE: the IPA fonts first in each choice; for the virtual packages alone
  # (fonts-japanese-*) apt picks whichever provider it finds first, an ASCII-art font among them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic | fonts-japanese-gothic, fonts-ipafont-mincho | fonts-japanese-mincho")
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/deb_staging.cmake)
  # For the staging script.
  set(CPACK_WIBLET_SOURCE_DIR ${PROJECT_SOURCE_DIR})
  set(CPACK_WIBLET_RELEASE_DATE ${WIBLET_RELEASE_DATE})
  set(CPACK_WIBLET_MAINTAINER ${WIBLET_MAINTAINER})
  set(CPACK_WIBLET_HOMEPAGE ${WIBLET_HOMEPAGE})
elseif(WIBLET_PLATFORM STREQUAL "win32")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME Wiblet)
  set(CPACK_PACKAGE_FILE_NAME "Wiblet-${PROJECT_VERSION}-win64")
  # The files at the top of the archive: unpacked anywhere, they are the portable program.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
endif()

if(CPACK_GENERATOR)
  include(CPack)
endif()
