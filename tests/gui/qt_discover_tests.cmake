# Writes the ctest file that runs each test function of a Qt Test program in
# a process of its own, as gtest_discover_tests does for GoogleTest: the
# program lists its functions (-functions) after each build of it, and
# ctest reads the file this writes when it runs.
#   cmake -DPROGRAM=<path> -DPREFIX=<test name prefix> -DOUTPUT=<file>
#         -DTIMEOUT=<seconds> -DRUNTIME_DIR=<XDG_RUNTIME_DIR> -P qt_discover_tests.cmake
set(environment "QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${RUNTIME_DIR}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment} ${PROGRAM} -functions
                OUTPUT_VARIABLE listed ERROR_VARIABLE noise RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} -functions failed (${status}): ${noise}")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" functions "${listed}")
if(NOT functions)
  message(FATAL_ERROR "${PROGRAM} -functions listed no test function")
endif()
set(content "")
foreach(function IN LISTS functions)
  string(REPLACE "()" "" name "${function}")
  string(APPEND content
    "add_test([=[${PREFIX}.${name}]=] [=[${PROGRAM}]=] [=[${name}]=])\n"
    "set_tests_properties([=[${PREFIX}.${name}]=] PROPERTIES TIMEOUT ${TIMEOUT} "
    "ENVIRONMENT [=[${environment}]=])\n")
endforeach()
file(WRITE ${OUTPUT} "${content}")
