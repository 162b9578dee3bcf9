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
