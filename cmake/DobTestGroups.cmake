# cmake -D PROGRAM=... -D LAUNCHER=... -D RUNNER=... -D NAME=... -D GROUP_SIZE=n -D OWN_PROCESS=suite,...
#       -D TIMEOUT=s -D WORKING_DIRECTORY=... -D OUTPUT=file -P DobTestGroups.cmake
# Lists the GoogleTest cases of PROGRAM (through LAUNCHER, as every test process) and writes OUTPUT, a CTest file
# with one test for every GROUP_SIZE cases of one suite, run in one process: "NAME: Suite.*" for a whole suite,
# "NAME: Suite.* 2/3" for the second of three groups; a case of a suite listed in OWN_PROCESS is a test of its own,
# "NAME: Suite.Case". The file sets NAME_TESTS to the tests it adds.
# Each test runs PROGRAM through LAUNCHER and RUNNER (cmake/test-group.sh) with the number of its cases, so that a
# process that ends with status 0 before every case of its group reported a result fails the test.
# A group's time limit is TIMEOUT (one case's) times the number of its cases, at most three times TIMEOUT: it only
# catches a hang.
cmake_minimum_required(VERSION 3.25)

foreach(required PROGRAM LAUNCHER RUNNER NAME GROUP_SIZE OWN_PROCESS TIMEOUT WORKING_DIRECTORY OUTPUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "DobTestGroups.cmake: ${required} is not set")
  endif()
endforeach()

string(REPLACE "," ";" OWN_PROCESS "${OWN_PROCESS}")

execute_process(COMMAND "${LAUNCHER}" "${PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIRECTORY}"
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${listing}\n${errors}")
endif()

# The listing: a suite line "Suite." (a parameterised one "Prefix/Suite." or "Suite/0."), then its cases indented by
# two spaces; either may end with "  # GetParam() = ..." or "  # TypeParam = ...". Disabled cases are left out.
set(suites "")
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "  #.*$" "" line "${line}")
  if(line MATCHES "^([^ ]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    list(LENGTH suites suite_key)
    list(APPEND suites "${suite}")
    set(cases_${suite_key} "")
  elseif(line MATCHES "^  ([^ ]+)$" AND DEFINED suite)
    set(case "${CMAKE_MATCH_1}")
    if(NOT case MATCHES "^DISABLED_" AND NOT suite MATCHES "^DISABLED_")
      list(APPEND cases_${suite_key} "${case}")
    endif()
  endif()
endforeach()

set(content "set(${NAME}_TESTS \"\")\n")
set(suite_key 0)
foreach(suite IN LISTS suites)
  set(cases ${cases_${suite_key}})
  math(EXPR suite_key "${suite_key} + 1")
  list(LENGTH cases count)
  if(count EQUAL 0)
    continue()
  endif()
  set(size_of_groups ${GROUP_SIZE})
  if(suite IN_LIST OWN_PROCESS)
    set(size_of_groups 1)
  endif()
  math(EXPR groups "(${count} + ${size_of_groups} - 1) / ${size_of_groups}")
  math(EXPR last_group "${groups} - 1")
  foreach(group RANGE ${last_group})
    math(EXPR first "${group} * ${size_of_groups}")
    list(SUBLIST cases ${first} ${size_of_groups} members)
    list(LENGTH members size)
    if(size_of_groups EQUAL 1)
      set(test_name "${NAME}: ${suite}.${members}")
      set(filter "${suite}.${members}")
    elseif(groups EQUAL 1)
      set(test_name "${NAME}: ${suite}.*")
      set(filter "${suite}.*")
    else()
      math(EXPR number "${group} + 1")
      set(test_name "${NAME}: ${suite}.* ${number}/${groups}")
      list(TRANSFORM members PREPEND "${suite}.")
      list(JOIN members ":" filter)
    endif()
    set(limit_cases ${size})
    if(limit_cases GREATER 3)
      set(limit_cases 3)
    endif()
    math(EXPR limit "${TIMEOUT} * ${limit_cases}")
    string(APPEND content
      "add_test([=[${test_name}]=] \"${LAUNCHER}\" \"${RUNNER}\" ${size} \"${PROGRAM}\" [=[--gtest_filter=${filter}]=])\n"
      "set_tests_properties([=[${test_name}]=] PROPERTIES WORKING_DIRECTORY \"${WORKING_DIRECTORY}\" TIMEOUT ${limit})\n"
      "list(APPEND ${NAME}_TESTS [=[${test_name}]=])\n")
  endforeach()
endforeach()
file(WRITE "${OUTPUT}" "${content}")
