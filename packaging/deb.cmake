# The two Debian packages: zandrivolt (component main) and zandrivolt-demo
# (component demo), each with its copyright file, its changelog and a man
# page for every program it puts in /usr/bin.
find_program(VELMORA8_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(VELMORA8_FILE file)
find_program(VELMORA8_HELP2MAN help2man)
find_program(VELMORA8_GZIP gzip)
foreach(tool DPKG_SHLIBDEPS FILE HELP2MAN GZIP)
  if(NOT VELMORA8_${tool})
    message(FATAL_ERROR "${tool} not found: the package and its man pages need dpkg-shlibdeps, "
                        "file, help2man and gzip (Debian: apt-get install dpkg-dev file help2man)")
  endif()
endforeach()

set(velmora8_doc ${CMAKE_INSTALL_DATADIR}/doc)
set(velmora8_man ${CMAKE_INSTALL_MANDIR}/man1)
set(velmora8_demo_data ${CMAKE_INSTALL_DATADIR}/zandrivolt-demo)

# Compressed as Debian wants them: most strongly, and without the name and
# time gzip would otherwise put in the header.
function(velmora8_gzip input output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "\"$0\" -9n -c \"$1\" > \"$2\"" ${VELMORA8_GZIP} ${input} ${output}
    DEPENDS ${input} VERBATIM)
endfunction()

# A man page from a program's --help and --version, with the sections of
# NAME.h2m added; dated SOURCE_DATE_EPOCH, in English headings whatever the
# builder's locale. help2man runs the program through the shell, so it gets
# the name alone, in the program's folder: a build path with a space stays
# one word.
function(velmora8_help2man target summary)
  set(page ${velmora8_generated}/${target}.1)
  set(extra)
  if(ARGN)
    set(extra --version-string=${ARGN})
  endif()
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E env ${velmora8_epoch_env} LC_ALL=C.UTF-8 LANGUAGE= TZ=UTC
            ${VELMORA8_HELP2MAN} --no-info --section=1 --name=${summary}
            --include=${velmora8_packaging}/man/${target}.h2m ${extra}
            --output=${page} ./$<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    DEPENDS ${target} ${velmora8_packaging}/man/${target}.h2m VERBATIM)
  velmora8_gzip(${page} ${page}.gz)
endfunction()

velmora8_help2man(velmora8-load "load firmware into Velmora8 boards over a serial line")
velmora8_help2man(velmora8-board "a simulated Velmora8 on a pseudo-terminal" ${PROJECT_VERSION})
# The pages written by hand, with the project's version.
foreach(page ZANDRIVOLT zandrivolt-demo)
  configure_file(${velmora8_packaging}/man/${page}.1.in ${velmora8_generated}/${page}.1 @ONLY)
  velmora8_gzip(${velmora8_generated}/${page}.1 ${velmora8_generated}/${page}.1.gz)
endforeach()
velmora8_gzip(${velmora8_packaging}/changelog ${velmora8_generated}/changelog.gz)
add_custom_target(velmora8_package_files ALL DEPENDS
  ${velmora8_generated}/velmora8-load.1.gz ${velmora8_generated}/velmora8-board.1.gz
  ${velmora8_generated}/ZANDRIVOLT.1.gz ${velmora8_generated}/zandrivolt-demo.1.gz
  ${velmora8_generated}/changelog.gz)

# zandrivolt (without the windows in a build with VELMORA8_GUI=OFF)
install(TARGETS velmora8-load RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT main)
install(FILES ${velmora8_generated}/velmora8-load.1.gz DESTINATION ${velmora8_man} COMPONENT main)
# FTDI adapters' latency timer at 1 ms (the rule says why); udev's own folder
# on Debian 12, outside the prefix.
install(FILES ${velmora8_packaging}/udev/60-velmora8-latency.rules
        DESTINATION /lib/udev/rules.d COMPONENT main)
install(FILES ${velmora8_packaging}/velmora8-load.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME velmora8-load
        COMPONENT main)
if(TARGET ZANDRIVOLT)
  install(TARGETS ZANDRIVOLT RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT main)
  install(FILES ${velmora8_generated}/ZANDRIVOLT.1.gz DESTINATION ${velmora8_man} COMPONENT main)
  install(FILES ${velmora8_packaging}/zandrivolt.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT main)
  install(FILES ${velmora8_packaging}/zandrivolt.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo RENAME com.example.zandrivolt.metainfo.xml
          COMPONENT main)
  install(FILES ${velmora8_packaging}/zandrivolt.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT main)
endif()

# zandrivolt-demo
install(TARGETS velmora8-board RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT demo)
install(PROGRAMS ${velmora8_packaging}/zandrivolt-demo
        DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT demo)
install(FILES ${PROJECT_SOURCE_DIR}/scripts/demo/Velmora8-demo.hex
        DESTINATION ${velmora8_demo_data} COMPONENT demo)
install(FILES ${velmora8_generated}/velmora8-board.1.gz ${velmora8_generated}/zandrivolt-demo.1.gz
        DESTINATION ${velmora8_man} COMPONENT demo)

foreach(package zandrivolt zandrivolt-demo)
  if(package STREQUAL zandrivolt)
    set(component main)
  else()
    set(component demo)
  endif()
  install(FILES ${velmora8_generated}/copyright ${velmora8_generated}/changelog.gz
          DESTINATION ${velmora8_doc}/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL main demo)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_MAIN_PACKAGE_NAME zandrivolt)
set(CPACK_DEBIAN_DEMO_PACKAGE_NAME zandrivolt-demo)
# Qt loads its window-system plugins at run time, so no library names them.
set(CPACK_DEBIAN_MAIN_PACKAGE_DEPENDS qt6-qpa-plugins)
# The windows use the designed "MS Sans Serif" when Wine's free font of that
# name is installed, and a sans-serif font of the same size otherwise.
set(CPACK_DEBIAN_MAIN_PACKAGE_SUGGESTS "fonts-wine, zandrivolt-demo")
set(CPACK_DEBIAN_DEMO_PACKAGE_DEPENDS "zandrivolt (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_MAIN_DESCRIPTION
"loads firmware into a Velmora8 controller board over RS-232
ZANDRIVOLT is the download manager of the Velmora8: with the board in its
loading mode (DIP switch 8 on), it finds the board with a one-character
probe on COM1 or COM2, sends the firmware file Velmora8.hex line by line,
one reply and one acknowledgement per line, and reports success or the
cause of failure. The window shows each line as it goes out; velmora8-load
does the same from the command line, for scripts, test rigs and several
boards at once, with a check of the file, JSON events and a log.

Opening a serial port needs membership of the group dialout; the package
adds nobody to it (sudo usermod -aG dialout USER, then log in again).")
set(CPACK_DEBIAN_DEMO_DESCRIPTION
"tries the Velmora8 download manager without a board
The command zandrivolt-demo starts velmora8-board, a simulated Velmora8 on
a pseudo-terminal at the pace of a 9600 baud line, links it as COM1 in a
temporary folder with a demo firmware file, and starts ZANDRIVOLT there.
The demo file holds text, not firmware, and is meant for the simulated
board only.")
