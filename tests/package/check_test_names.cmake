# Every CTest name is readable: a parameterised case is named by its
# parameter's name, never by its raw bytes ("# GetParam() = 168-byte object
# <B0-D7 ...>") nor by its position alone ("/3").
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} -N --test-dir ${BUILD_DIR}
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ctest -N failed in ${BUILD_DIR}")
endif()
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]*" lines "${listing}")
set(unreadable "")
foreach(line IN LISTS lines)
  if(line MATCHES "GetParam\\(\\)|TypeParam|/[0-9]+$")
    string(APPEND unreadable "${line}\n")
  endif()
endforeach()
if(unreadable)
  message(FATAL_ERROR "test names without a readable parameter name (give the suite a name generator):\n${unreadable}")
endif()
