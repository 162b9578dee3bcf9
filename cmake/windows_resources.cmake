# The resources of the Windows programs. packaging/win32/version_info.rc
# holds the version resource, which each program's .rc file includes after
# naming its file and description; it takes the maker and the product from
# the headers the windows show them from (forms/), and the version from
# resource_texts.h, written here from the project's version. Each program's
# manifest is written here from its template with that same version.
string(REGEX REPLACE "^0+([0-9])" "\\1" velmora8_minor "${PROJECT_VERSION_MINOR}")
set(VELMORA8_MANIFEST_VERSION "${PROJECT_VERSION_MAJOR}.${velmora8_minor}.0.0")
set(VELMORA8_RESOURCE_INCLUDE ${PROJECT_BINARY_DIR}/windows_resources
  ${PROJECT_SOURCE_DIR}/packaging/win32 ${PROJECT_SOURCE_DIR}/forms)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/windows_resources/resource_texts.h CONTENT
"#define VERSION_MAJOR ${PROJECT_VERSION_MAJOR}
#define VERSION_MINOR ${velmora8_minor}
#define VERSION_TEXT \"${PROJECT_VERSION}\"
#define VERSION_FILE_TEXT \"${VELMORA8_MANIFEST_VERSION}\"
")

# Writes the manifest of the program name from name.manifest.in in folder,
# where the resource compiler finds it on VELMORA8_RESOURCE_INCLUDE.
function(velmora8_manifest folder name)
  configure_file(${folder}/${name}.manifest.in
    ${PROJECT_BINARY_DIR}/windows_resources/${name}.manifest @ONLY)
endfunction()

# Wires the program's .rc file rc, compiled into target: the resource
# compiler's include folders, and a rebuild of its resources whenever the
# manifest or a file the version resource takes its texts from changes, or
# one of the further files named after rc (an icon, say).
function(velmora8_resource_file target rc)
  get_filename_component(name ${rc} NAME_WE)
  target_include_directories(${target} PRIVATE ${VELMORA8_RESOURCE_INCLUDE})
  set(depends ${PROJECT_BINARY_DIR}/windows_resources/${name}.manifest
    ${PROJECT_SOURCE_DIR}/packaging/win32/version_info.rc
    ${PROJECT_SOURCE_DIR}/forms/form_texts.h ${PROJECT_SOURCE_DIR}/forms/maker_details.h ${ARGN})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${depends}")
endfunction()
