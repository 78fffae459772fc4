# Writes one ctest test per GoogleTest suite of a test executable: "Suite.*" runs every test of
# the suite in one process. Run after the executable is linked:
#   cmake -D TEST_EXECUTABLE=<file> -D CTEST_FILE=<output> -D TEST_LABEL=<label>
#         -D TEST_VARIABLE=<name> -D WORKING_DIRECTORY=<dir> -P DiscoverTestSuites.cmake
#
# One process per suite rather than per test: starting a test binary under the sanitizers costs
# about half a second of CPU, which with a process for every test was most of the unit tests'
# time. Each test still gets a home folder of its own (tests/support/TestHome.cpp), and gtest's
# output names every failing test. The tests' names go into the variable TEST_VARIABLE names,
# for the properties set after this file is included.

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

set(script "set(${TEST_VARIABLE} \"\")\n")
foreach(suite IN LISTS suites)
    set(name "${suite}.*")
    string(APPEND script
        "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]"
        " LABELS ${TEST_LABEL} FIXTURES_REQUIRED test_home)\n"
        "list(APPEND ${TEST_VARIABLE} [==[${name}]==])\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
