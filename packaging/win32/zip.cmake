# The operator's zip: flat, so that it unpacks beside Velmora8.hex. The texts
# are in code page 1252 with CR LF line ends, as Notepad shows them.
find_program(VELMORA8_ICONV iconv REQUIRED)

# The help window's steps, one a paragraph, from the texts the window shows;
# the escapes of code page 1252 become UTF-8 here and go back on the way out.
file(READ ${PROJECT_SOURCE_DIR}/forms/form_texts.h velmora8_texts)
string(REGEX MATCHALL "HelpStep[0-9]+\\[\\] =[^;]*;" velmora8_steps "${velmora8_texts}")
if(NOT velmora8_steps)
  message(FATAL_ERROR "the help window's steps not found")
endif()
set(VELMORA8_HELP_STEPS "")
foreach(step IN LISTS velmora8_steps)
  string(REGEX MATCHALL "\"([^\"\\\\]|\\\\.)*\"" pieces "${step}")
  set(text "")
  foreach(piece IN LISTS pieces)
    string(REGEX REPLACE "^\"(.*)\"$" "\\1" piece "${piece}")
    string(APPEND text "${piece}")
  endforeach()
  string(REPLACE "\\\"" "\"" text "${text}")
  foreach(escape "xE4;ä" "xF6;ö" "xFC;ü" "xC4;Ä" "xD6;Ö" "xDC;Ü" "xDF;ß")
    list(GET escape 0 code)
    list(GET escape 1 letter)
    string(REPLACE "\\${code}" "${letter}" text "${text}")
  endforeach()
  if(text MATCHES "\\\\")
    message(FATAL_ERROR "a help step has an escape LIESMICH.txt does not know: ${text}")
  endif()
  string(STRIP "${text}" text)
  string(APPEND VELMORA8_HELP_STEPS "${text}\n")
endforeach()
string(STRIP "${VELMORA8_HELP_STEPS}" VELMORA8_HELP_STEPS)
configure_file(${velmora8_packaging}/win32/LIESMICH.txt.in ${velmora8_generated}/LIESMICH.utf8 @ONLY)

function(velmora8_windows_text input output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "\"$0\" -f UTF-8 -t CP1252 \"$1\" | sed -e 's/$/\\r/' > \"$2\""
            ${VELMORA8_ICONV} ${input} ${output}
    DEPENDS ${input} VERBATIM)
endfunction()
velmora8_windows_text(${velmora8_generated}/LIESMICH.utf8 ${velmora8_generated}/LIESMICH.txt)
velmora8_windows_text(${velmora8_generated}/copyright ${velmora8_generated}/LIZENZ.txt)
# The zip itself, made by make_zip.cmake rather than CPack, whose archives
# take their entries in the order the file system lists them.
set(velmora8_zip ${PROJECT_BINARY_DIR}/ZANDRIVOLT-${PROJECT_VERSION}-win32.zip)
set(velmora8_zip_entries)
if(TARGET ZANDRIVOLT)
  list(APPEND velmora8_zip_entries $<TARGET_FILE:ZANDRIVOLT>)
endif()
list(APPEND velmora8_zip_entries $<TARGET_FILE:velmora8-load>
     ${velmora8_generated}/LIESMICH.txt ${velmora8_generated}/LIZENZ.txt)
add_custom_command(OUTPUT ${velmora8_zip}
  COMMAND ${CMAKE_COMMAND} -DZIP=${velmora8_zip} "-DENTRIES=${velmora8_zip_entries}"
          -DSOURCE_DATE_EPOCH=${VELMORA8_SOURCE_DATE_EPOCH}
          -P ${velmora8_packaging}/win32/make_zip.cmake
  DEPENDS ${velmora8_zip_entries} ${velmora8_packaging}/win32/make_zip.cmake VERBATIM)
add_custom_target(operator_zip ALL DEPENDS ${velmora8_zip})
