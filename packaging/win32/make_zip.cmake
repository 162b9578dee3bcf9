# cmake -DZIP=archive.zip -DENTRIES=file;file... [-DSOURCE_DATE_EPOCH=N] -P make_zip.cmake
#
# Makes a flat zip of the files in the order given, each entry dated
# SOURCE_DATE_EPOCH and with the permissions an operator expects, whatever
# the times, order and umask of the build folder.
get_filename_component(stage ${ZIP} DIRECTORY)
set(stage ${stage}/zip-stage)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage})
set(names)
foreach(entry IN LISTS ENTRIES)
  get_filename_component(name ${entry} NAME)
  file(COPY_FILE ${entry} ${stage}/${name})
  if(name MATCHES "\\.exe$")
    file(CHMOD ${stage}/${name} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD ${stage}/${name} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
  list(APPEND names ${name})
endforeach()
if(SOURCE_DATE_EPOCH)
  set(ENV{SOURCE_DATE_EPOCH} ${SOURCE_DATE_EPOCH})
endif()
file(REMOVE ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip -- ${names}
                WORKING_DIRECTORY ${stage} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "the zip ${ZIP} could not be made")
endif()
file(REMOVE_RECURSE ${stage})
