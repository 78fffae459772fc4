# Writes the ctest tests of a GoogleTest executable: each runs whole suites in one process
# ("--gtest_filter=Suite.*"). Run after the executable is linked:
#   cmake -D TEST_EXECUTABLE=<file> -D CTEST_FILE=<output> -D TEST_LABEL=<label>
#         -D TEST_VARIABLE=<name> -D WORKING_DIRECTORY=<dir>
#         [-D ALONE_PATTERN=<regex>] [-D SUITES_PER_PROCESS=<n>] -P DiscoverTestSuites.cmake
#
# Starting a test binary under the sanitizers costs about half a second of CPU, which with a
# process for every test was most of the unit tests' time, and with one per suite still minutes
# of a run on two cores: up to SUITES_PER_PROCESS consecutive suites (6 by default) share a
# process, named after its filter ("A.*:B.*"). A suite whose "Suite.*" name matches ALONE_PATTERN
# (the window suites, which take a display of their own) keeps a process to itself. Each test
# still gets a home folder of its own (tests/support/TestHome.cpp), and gtest's output names
# every failing test. The tests' names go into the variable TEST_VARIABLE names, for the
# properties set after this file is included.

foreach(required TEST_EXECUTABLE CTEST_FILE TEST_LABEL TEST_VARIABLE WORKING_DIRECTORY)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "DiscoverTestSuites.cmake needs ${required}")
    endif()
endforeach()

execute_process(
    COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${WORKING_DIRECTORY}"
    OUTPUT_VARIABLE listing
    RESULT_VARIABLE result
    TIMEOUT 60)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${listing}")
endif()

# Suite lines start at the first column ("Suite." or "Prefix/Suite.  # TypeParam = ..."); the
# tests under them are indented.
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #]+)\\.")
        list(APPEND suites "${CMAKE_MATCH_1}")
    endif()
endforeach()

if(NOT DEFINED SUITES_PER_PROCESS)
    set(SUITES_PER_PROCESS 6)
endif()

set(script "set(${TEST_VARIABLE} \"\")\n")
function(add_suite_test filter)
    string(APPEND script
        "add_test([==[${filter}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
        "set_tests_properties([==[${filter}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]"
        " LABELS ${TEST_LABEL} FIXTURES_REQUIRED test_home)\n"
        "list(APPEND ${TEST_VARIABLE} [==[${filter}]==])\n")
    set(script "${script}" PARENT_SCOPE)
endfunction()

set(batch "")
set(batch_size 0)
foreach(suite IN LISTS suites)
    set(name "${suite}.*")
    if(DEFINED ALONE_PATTERN AND name MATCHES "${ALONE_PATTERN}")
        add_suite_test("${name}")
        continue()
    endif()
    if(batch_size GREATER 0)
        string(APPEND batch ":")
    endif()
    string(APPEND batch "${name}")
    math(EXPR batch_size "${batch_size} + 1")
    if(batch_size EQUAL SUITES_PER_PROCESS)
        add_suite_test("${batch}")
        set(batch "")
        set(batch_size 0)
    endif()
endforeach()
if(batch_size GREATER 0)
    add_suite_test("${batch}")
endif()
file(WRITE "${CTEST_FILE}" "${script}")
