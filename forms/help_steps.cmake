# The help window's steps come from help_steps.txt beside this file, for the
# window (a header of code page 1252 strings) and for the operator's
# LIESMICH.txt (plain UTF-8 text), so that both say the same.

# The steps as a list, each with the spaces it has between its bars.
function(velmora8_help_steps out)
  set(source ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/help_steps.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  if(text MATCHES ";")
    message(FATAL_ERROR "${source}: a ; would split a step in two here")
  endif()
  string(REPLACE "\n" ";" lines "${text}")
  set(steps)
  foreach(line IN LISTS lines)
    if(line MATCHES "^\\|(.*)\\|$")
      list(APPEND steps "${CMAKE_MATCH_1}")
    elseif(NOT line STREQUAL "" AND NOT line MATCHES "^#")
      message(FATAL_ERROR "${source}: neither a step between bars nor a comment: ${line}")
    endif()
  endforeach()
  if(NOT steps)
    message(FATAL_ERROR "${source} holds no step")
  endif()
  set(${out} "${steps}" PARENT_SCOPE)
endfunction()

# Writes the header that defines formtexts::HelpStep1 on. The window's texts
# are code page 1252 bytes: each letter of the table becomes its \x escape,
# closed by a string break so that the next letter is not read as a hex
# digit.
function(velmora8_write_help_steps_header header)
  velmora8_help_steps(steps)
  set(definitions "")
  set(number 0)
  foreach(step IN LISTS steps)
    math(EXPR number "${number} + 1")
    string(REPLACE "\\" "\\\\" step "${step}")
    string(REPLACE "\"" "\\\"" step "${step}")
    foreach(letter "ä;E4" "ö;F6" "ü;FC" "Ä;C4" "Ö;D6" "Ü;DC" "ß;DF")
      list(GET letter 0 character)
      list(GET letter 1 code)
      string(REPLACE "${character}" "\\x${code}\" \"" step "${step}")
    endforeach()
    if(step MATCHES "[^ -~]")
      message(FATAL_ERROR "help step ${number} holds a letter the table does not know: ${step}")
    endif()
    string(APPEND definitions "inline constexpr char HelpStep${number}[] = \"${step}\";\n")
  endforeach()
  file(CONFIGURE OUTPUT ${header} CONTENT "\
// Made by the build from forms/help_steps.txt: the help window's steps.
#pragma once

namespace formtexts {
@definitions@}  // namespace formtexts
" @ONLY)
endfunction()

# The steps as LIESMICH.txt lists them: one a paragraph, trimmed.
function(velmora8_help_steps_text out)
  velmora8_help_steps(steps)
  set(text "")
  foreach(step IN LISTS steps)
    string(STRIP "${step}" step)
    string(APPEND text "${step}\n\n")
  endforeach()
  string(STRIP "${text}" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
