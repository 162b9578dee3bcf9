# Flags of every build: hardening and reproducible output.
#
# Hardening: the Linux programs get the stack protector, FORTIFY's checked
# string and memory calls, stack clash probes, a read-only relocation table
# bound at start (full RELRO) and position-independent code; the Windows
# programs get the stack protector (mingw-w64 links GCC's libssp statically,
# so no DLL comes of it) beside the DYNAMICBASE and NXCOMPAT that binutils
# sets by default. Debian 12's start files carry no CET notes, so -fcf-protection
# would not make the programs CET-enabled and is left out.
#
# Reproducible: the same commit built in another folder at another time must
# give the same bytes. Source and build folders are mapped to fixed names
# in the debug information and in __FILE__, the PE header gets no time
# stamp, and SOURCE_DATE_EPOCH (see below) dates the man pages and every
# entry of the packages.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong)
add_link_options(-fstack-protector-strong)
if(NOT WIN32)
  add_compile_options(-fstack-clash-protection)
  # FORTIFY needs the optimiser; a Debug build would only warn about it.
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  add_link_options(LINKER:-z,relro,-z,now)
else()
  add_link_options(LINKER:--no-insert-timestamp)
  # A link map beside each program (NAME.map): what it carries of the
  # runtime's archives, which the release check holds against the notices.
  add_link_options(LINKER:-Map=$<TARGET_PROPERTY:NAME>.map)
endif()

# The later map wins where both match: the build folder may lie inside the
# source folder. moc includes each header by its name in the target's
# include folders, not by a path from the build folder to the source, which
# differs between folders and would end up in the debug information.
set(CMAKE_AUTOMOC_PATH_PREFIX ON)
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                    -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)

# The time the sources were made, in this order: SOURCE_DATE_EPOCH from the
# environment; the VERSION-DATE file a source archive carries (the seconds
# since 1970, written by scripts/make-source-archive.sh); the last commit's
# time. git is asked to trust the checkout even when another user owns it
# (a packager building someone else's checkout), and only for this question.
set(VELMORA8_SOURCE_DATE_EPOCH "")
set(velmora8_epoch_from "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(VELMORA8_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
  set(velmora8_epoch_from "the environment's SOURCE_DATE_EPOCH")
elseif(EXISTS ${PROJECT_SOURCE_DIR}/VERSION-DATE)
  file(STRINGS ${PROJECT_SOURCE_DIR}/VERSION-DATE VELMORA8_SOURCE_DATE_EPOCH LIMIT_COUNT 1)
  set(velmora8_epoch_from "the file VERSION-DATE")
else()
  find_program(VELMORA8_GIT git)
  if(VELMORA8_GIT AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
    execute_process(COMMAND ${VELMORA8_GIT} -c safe.directory=${PROJECT_SOURCE_DIR}
                            log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE VELMORA8_SOURCE_DATE_EPOCH
                    ERROR_VARIABLE velmora8_git_error
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
    set(velmora8_epoch_from "git (${velmora8_git_error})")
  elseif(VELMORA8_GIT)
    set(velmora8_epoch_from "git: ${PROJECT_SOURCE_DIR} is no checkout")
  else()
    set(velmora8_epoch_from "git, which is not installed")
  endif()
endif()
if(NOT VELMORA8_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(WARNING "No time for the packages' entries from ${velmora8_epoch_from}: set "
                  "SOURCE_DATE_EPOCH, or build from a source archive (it carries VERSION-DATE). "
                  "The packages carry the build's times, and two builds differ.")
  set(VELMORA8_SOURCE_DATE_EPOCH "")
endif()
