# The operator's zip: flat, so that it unpacks beside Velmora8.hex. The texts
# are in code page 1252 with CR LF line ends, as Notepad shows them.
find_program(VELMORA8_ICONV iconv REQUIRED)

# The help window's steps, one a paragraph, from the file the window's
# texts are made from.
include(${PROJECT_SOURCE_DIR}/forms/help_steps.cmake)
velmora8_help_steps_text(VELMORA8_HELP_STEPS)
configure_file(${velmora8_packaging}/win32/LIESMICH.txt.in ${velmora8_generated}/LIESMICH.utf8 @ONLY)

function(velmora8_windows_text input output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "\"$0\" -f UTF-8 -t CP1252 \"$1\" | sed -e 's/$/\\r/' > \"$2\""
            ${VELMORA8_ICONV} ${input} ${output}
    DEPENDS ${input} VERBATIM)
endfunction()
velmora8_windows_text(${velmora8_generated}/LIESMICH.utf8 ${velmora8_generated}/LIESMICH.txt)
velmora8_windows_text(${velmora8_generated}/copyright ${velmora8_generated}/LIZENZ.txt)
# The zip itself, made by make_zip.py (Python's zipfile) rather than CPack or
# cmake -E tar, whose archives take the builder's time zone, uid and gid.
set(velmora8_zip ${PROJECT_BINARY_DIR}/ZANDRIVOLT-${PROJECT_VERSION}-win32.zip)
set(velmora8_zip_entries)
if(TARGET ZANDRIVOLT)
  list(APPEND velmora8_zip_entries $<TARGET_FILE:ZANDRIVOLT>)
endif()
list(APPEND velmora8_zip_entries $<TARGET_FILE:velmora8-load>
     ${velmora8_generated}/LIESMICH.txt ${velmora8_generated}/LIZENZ.txt)
add_custom_command(OUTPUT ${velmora8_zip}
  COMMAND ${VELMORA8_PYTHON3} ${velmora8_packaging}/win32/make_zip.py ${velmora8_zip}
          "${VELMORA8_SOURCE_DATE_EPOCH}" ${velmora8_zip_entries}
  DEPENDS ${velmora8_zip_entries} ${velmora8_packaging}/win32/make_zip.py VERBATIM)
add_custom_target(operator_zip ALL DEPENDS ${velmora8_zip})

# The MSI, ZANDRIVOLT-<version>.msi at the build's top (the target
# operator_msi), when Debian's wixl, msitools and faketime are installed: the
# same files as the zip, installed into Program Files (ZANDRIVOLT.wxs.in).
find_program(VELMORA8_WIXL wixl)
find_program(VELMORA8_MSIBUILD msibuild)
find_program(VELMORA8_FAKETIME faketime)
if(TARGET ZANDRIVOLT AND VELMORA8_WIXL AND VELMORA8_MSIBUILD AND VELMORA8_FAKETIME
   AND VELMORA8_SOURCE_DATE_EPOCH)
  file(STRINGS ${PROJECT_SOURCE_DIR}/forms/maker_details.h velmora8_maker
       REGEX "^#define VELMORA8_MAKER_NAME ")
  string(REGEX REPLACE "^#define VELMORA8_MAKER_NAME \"(.*)\"$" "\\1" VELMORA8_MSI_MAKER
         "${velmora8_maker}")
  # MSI versions are numbers: 1.01 is 1.1.0.
  string(REGEX REPLACE "\\.0$" "" VELMORA8_MSI_VERSION "${VELMORA8_MANIFEST_VERSION}")
  string(UUID VELMORA8_MSI_PRODUCT NAMESPACE 7D3C9A41-5E2B-4F6A-9C1D-2B8E4F0A6C35
         NAME "product ${PROJECT_VERSION}" TYPE SHA1 UPPER)
  string(UUID VELMORA8_MSI_PACKAGE NAMESPACE 7D3C9A41-5E2B-4F6A-9C1D-2B8E4F0A6C35
         NAME "package ${PROJECT_VERSION}" TYPE SHA1 UPPER)
  configure_file(${velmora8_packaging}/win32/ZANDRIVOLT.wxs.in ${velmora8_generated}/ZANDRIVOLT.wxs
                 @ONLY)
  set(velmora8_msi ${PROJECT_BINARY_DIR}/ZANDRIVOLT-${PROJECT_VERSION}.msi)
  set(velmora8_msi_files $<TARGET_FILE:ZANDRIVOLT> $<TARGET_FILE:velmora8-load>
      ${velmora8_generated}/LIESMICH.txt ${velmora8_generated}/LIZENZ.txt)
  add_custom_command(OUTPUT ${velmora8_msi}
    COMMAND sh ${velmora8_packaging}/win32/make_msi.sh ${velmora8_msi}
            ${velmora8_generated}/ZANDRIVOLT.wxs ${VELMORA8_SOURCE_DATE_EPOCH}
            "ZANDRIVOLT ${PROJECT_VERSION}" ${velmora8_msi_files}
    DEPENDS ${velmora8_msi_files} ${velmora8_generated}/ZANDRIVOLT.wxs
            ${velmora8_packaging}/win32/make_msi.sh VERBATIM)
  add_custom_target(operator_msi ALL DEPENDS ${velmora8_msi})
else()
  message(STATUS "No MSI: it needs wixl, msitools and faketime (Debian) and a source time")
endif()
