# What gets installed, and the packages made of it:
#
#   Linux: cpack -G DEB in the build folder makes zandrivolt_<version>_<arch>.deb
#          (ZANDRIVOLT, velmora8-load, their man pages, a desktop entry and an
#          icon) and zandrivolt-demo_<version>_<arch>.deb (the simulated board,
#          a demo firmware file and the command zandrivolt-demo).
#   Windows: the build makes ZANDRIVOLT-<version>-win32.zip at its top (the
#          target operator_zip), flat, to be unpacked beside Velmora8.hex: the
#          two exes, LIESMICH.txt and the licence with its notices. No
#          firmware goes with it.
#
# Every archive entry is dated SOURCE_DATE_EPOCH (cmake/build_flags.cmake),
# and the generated files (man pages, changelog, notices) depend on nothing
# but the sources, so that two builds of one commit give the same bytes.
include(GNUInstallDirs)

set(velmora8_packaging ${CMAKE_CURRENT_LIST_DIR})
set(velmora8_generated ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${velmora8_generated})

# The one file of licences: the MIT licence of the tool from LICENSE and the
# notices of what the programs carry, in Debian's machine-readable form.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE velmora8_license)
string(REGEX REPLACE "^[^\n]*\n\n[^\n]*\n\n" "" velmora8_license "${velmora8_license}")
string(REGEX REPLACE "\n+$" "" velmora8_license "${velmora8_license}")
string(REPLACE "\n\n" "\n.\n" velmora8_license "${velmora8_license}")
string(REPLACE "\n" "\n " VELMORA8_EXPAT_TEXT " ${velmora8_license}")
configure_file(${velmora8_packaging}/copyright.in ${velmora8_generated}/copyright @ONLY)

# The packaging scripts are Python's: the system's first, as the builder's
# own (a virtual environment, say) may be one other users cannot run.
find_program(VELMORA8_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(VELMORA8_PYTHON3 python3 REQUIRED)

set(velmora8_epoch_env)
if(VELMORA8_SOURCE_DATE_EPOCH)
  set(velmora8_epoch_env SOURCE_DATE_EPOCH=${VELMORA8_SOURCE_DATE_EPOCH})
endif()

if(WIN32)
  include(${velmora8_packaging}/win32/zip.cmake)
else()
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_VENDOR "the ZANDRIVOLT authors")
  set(CPACK_PACKAGE_CONTACT "the ZANDRIVOLT authors <maintainer@example.com>")
  set(CPACK_STRIP_FILES ON)
  # The same permissions whatever the builder's umask.
  set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  # cpack reads the time of the entries from its environment.
  file(CONFIGURE OUTPUT ${velmora8_generated}/cpack_project.cmake CONTENT
"if(NOT \"${VELMORA8_SOURCE_DATE_EPOCH}\" STREQUAL \"\")
  set(ENV{SOURCE_DATE_EPOCH} ${VELMORA8_SOURCE_DATE_EPOCH})
endif()
")
  set(CPACK_PROJECT_CONFIG_FILE ${velmora8_generated}/cpack_project.cmake)
  # The packages' own members get a fixed mode whatever the umask.
  file(CONFIGURE OUTPUT ${velmora8_generated}/cpack_after.cmake CONTENT
"execute_process(COMMAND \"@VELMORA8_PYTHON3@\"
  \"@velmora8_packaging@/deb_member_modes.py\" \${CPACK_PACKAGE_FILES}
  COMMAND_ERROR_IS_FATAL ANY)
" @ONLY)
  set(CPACK_POST_BUILD_SCRIPTS ${velmora8_generated}/cpack_after.cmake)
  include(${velmora8_packaging}/deb.cmake)
  include(CPack)
endif()
