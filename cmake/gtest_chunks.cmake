# Registers a GoogleTest program with CTest in chunks of a few tests each,
# instead of one CTest test per test case. Run after the program is built:
#
#   cmake -D TEST_EXECUTABLE=... -D OUTPUT=... -D CHUNK=8 -D ENVIRONMENT=... -P gtest_chunks.cmake
#
# writes OUTPUT, a CTest include file. Under the sanitizers every test
# process takes about a third of a second to start and to check for leaks
# at its end, so several hundred one-test processes cost minutes; chunks keep
# that to a few dozen processes while both cores still share the work.
if(NOT CHUNK)
  set(CHUNK 8)
endif()
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed: ${status}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
set(suite "")
set(filter "")
set(count 0)
set(part 0)

macro(flush_chunk)
  if(count GREATER 0)
    math(EXPR part "${part} + 1")
    string(APPEND script "add_test([==[${suite}${part}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n")
    string(APPEND script "set_tests_properties([==[${suite}${part}]==] PROPERTIES ENVIRONMENT [==[${ENVIRONMENT}]==])\n")
    set(filter "")
    set(count 0)
  endif()
endmacro()

foreach(line IN LISTS lines)
  # Test names are indented; a suite line ends with a dot. Both may carry a
  # "# GetParam() = ..." comment.
  string(REGEX REPLACE "[ \t]*#.*$" "" line "${line}")
  if(line MATCHES "^([^ ]+)\\.$")
    flush_chunk()
    set(suite "${CMAKE_MATCH_1}.")
    set(part 0)
  elseif(line MATCHES "^  ([^ ]+)$" AND NOT suite STREQUAL "")
    if(count GREATER 0)
      string(APPEND filter ":")
    endif()
    string(APPEND filter "${suite}${CMAKE_MATCH_1}")
    math(EXPR count "${count} + 1")
    if(count EQUAL CHUNK)
      flush_chunk()
    endif()
  endif()
endforeach()
flush_chunk()
file(WRITE "${OUTPUT}" "${script}")
