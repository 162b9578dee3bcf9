# DLLs that are no KnownDLLs (winmm, bcrypt) would be looked for in the
# exe's own folder first, where an operator may well have put it beside
# files of others: a winmm.dll planted there would run in our process at
# its start. So they are not imported at start but delay-loaded, through
# import libraries made here with dlltool from the calls the programs use,
# and every program limits the search to the system folder before its first
# call (SystemDllsOnly, engine/system_dlls.h). The names carry the i686
# stdcall decoration, which --kill-at strips from the names looked up.
find_program(VELMORA8_DLLTOOL NAMES ${MINGW_TRIPLET}-dlltool REQUIRED)

# velmora8_delay_loaded(<dll> <export@bytes>...): the INTERFACE target
# velmora8_delayed_<dll> to link in place of <dll>.
function(velmora8_delay_loaded dll)
  set(folder ${CMAKE_BINARY_DIR}/delay_loaded)
  file(MAKE_DIRECTORY ${folder})
  list(JOIN ARGN "\n" exports)
  file(WRITE ${folder}/${dll}.def "LIBRARY ${dll}.dll\nEXPORTS\n${exports}\n")
  set(library ${folder}/lib${dll}_delayed.a)
  # dlltool makes its temporary files in the current folder, named after the
  # output's path unless given a prefix: in the library's folder, under a
  # name of their own, they work from any folder and any path (spaces too).
  execute_process(COMMAND ${VELMORA8_DLLTOOL} --kill-at --input-def ${folder}/${dll}.def
                          --output-delaylib ${library} --temp-prefix ${dll}_delayed
                  WORKING_DIRECTORY ${folder}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dlltool could not make the delay-load library of ${dll}")
  endif()
  add_library(velmora8_delayed_${dll} INTERFACE)
  target_link_libraries(velmora8_delayed_${dll} INTERFACE ${library} delayimp)
endfunction()

velmora8_delay_loaded(winmm timeBeginPeriod@4 timeEndPeriod@4)
velmora8_delay_loaded(bcrypt BCryptOpenAlgorithmProvider@16 BCryptCreateHash@28 BCryptHashData@16
                      BCryptFinishHash@16 BCryptDestroyHash@4 BCryptCloseAlgorithmProvider@8
                      BCryptGenRandom@16 BCryptImportKeyPair@28 BCryptVerifySignature@28
                      BCryptDestroyKey@4)
