# Installs ZANDRIVOLT with a desktop entry and an icon, and makes a Debian
# package of it with CPack (cpack -G DEB in the build directory).
include(GNUInstallDirs)

install(TARGETS ZANDRIVOLT RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT WIN32)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/zandrivolt.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/zandrivolt.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

set(CPACK_PACKAGE_NAME "zandrivolt")
set(CPACK_PACKAGE_VENDOR "Velmora8 loader project")
set(CPACK_PACKAGE_CONTACT "Velmora8 loader project <maintainer@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Download manager that loads firmware into a Velmora8 board over RS-232")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its window-system plugins at run time, so no library names them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The windows use the designed "MS Sans Serif" when Wine's free font of that
# name is installed, and a sans-serif font of the same size otherwise.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "fonts-wine")
set(CPACK_STRIP_FILES ON)
include(CPack)
