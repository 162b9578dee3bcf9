# The version resource of the Windows programs takes the maker and the
# product from the texts the windows show, so that they stand in one place;
# packaging/win32/version_info.rc holds the resource itself, which each
# program's .rc file includes after naming its file and description.
file(READ ${PROJECT_SOURCE_DIR}/forms/maker_details.h velmora8_maker)
string(REGEX MATCH "Name\\[\\] = (\"[^;]*\");" _ "${velmora8_maker}")
set(velmora8_maker_name "${CMAKE_MATCH_1}")
string(REGEX MATCH "Copyright\\[\\] = (\"[^;]*\");" _ "${velmora8_maker}")
set(velmora8_maker_copyright "${CMAKE_MATCH_1}")
file(READ ${PROJECT_SOURCE_DIR}/forms/form_texts.h velmora8_texts)
string(REGEX MATCH "ApplicationTitle\\[\\] = (\"[^;]*\");" _ "${velmora8_texts}")
set(velmora8_product "${CMAKE_MATCH_1}")
if(NOT velmora8_maker_name OR NOT velmora8_maker_copyright OR NOT velmora8_product)
  message(FATAL_ERROR "the maker's name, copyright line or the application title not found")
endif()
string(REGEX REPLACE "^0+([0-9])" "\\1" velmora8_minor "${PROJECT_VERSION_MINOR}")
set(VELMORA8_RESOURCE_INCLUDE ${PROJECT_BINARY_DIR}/windows_resources ${PROJECT_SOURCE_DIR}/packaging/win32)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/windows_resources/resource_texts.h CONTENT
"#define VERSION_MAJOR ${PROJECT_VERSION_MAJOR}
#define VERSION_MINOR ${velmora8_minor}
#define VERSION_TEXT \"${PROJECT_VERSION}\"
#define PRODUCT_NAME ${velmora8_product}
#define MAKER_NAME ${velmora8_maker_name}
#define MAKER_COPYRIGHT ${velmora8_maker_copyright}
")
