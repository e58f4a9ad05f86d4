# Shared build rules for every component of the tree.

# What each preset's tests run, by the labels of a test program (dob_test):
#   every label   the default preset runs every test;
#   not "road"    the asan preset (AddressSanitizer and UndefinedBehaviorSanitizer) runs every test program but the
#                 roads, and no test of the README ("readme": its blocks and the programs' help, on the installed
#                 layout of the default preset); its build is the target dob_sanitized_tests, those programs and
#                 what they start;
#   "threads"     the tsan preset (ThreadSanitizer) runs the programs labelled "threads" that are no road; its build
#                 is the target dob_threads_tests. A program carries "threads" where the code it tests runs or is
#                 called from threads of its own (platform, framework engine and print jobs, the drivers, servers,
#                 dialogs, simulators, devbase's serial line). The plug-ins' tests carry none: a plug-in runs on one
#                 thread, and the simulator's thread it talks to over a line is tested under ThreadSanitizer by the
#                 simulators' and devbase's serial tests.
# A road ("road") runs the host tool, the driver servers, the device program and the simulators as processes of
# their own through a scenario: processes killed at each step, power cut at each frame, a printer off and on,
# verdicts over several days. Its point is the order of events across processes and time-outs, which a sanitizer does
# not judge, and most of its time is waiting on simulated lines; the code it runs is each component's, whose own tests
# (parsers, buffers, device protocols end to end, servers through a spawned process, threads) run under the
# sanitizers. The everyday road and the ledger's refusals of what it cannot store are no "road" and run under ASan
# too, so that the whole chain of processes keeps a sanitized run.
foreach(_dob_preset_target dob_sanitized_tests dob_threads_tests)
  if(NOT TARGET ${_dob_preset_target})
    add_custom_target(${_dob_preset_target})
  endif()
endforeach()

# Every test process runs through this launcher, which gives it a temporary root of its own (see the script).
# add_test commands of our own put it in front of their command line.
set(DOB_TEST_ROOT "${CMAKE_CURRENT_LIST_DIR}/test-root.sh")

# Warnings as errors for our own code.
set(DOB_WARNINGS -Wall -Wextra -Werror)

# A test program's own code is compiled without optimisation whatever the preset: most of its compile time would go
# to optimising GoogleMock's templates, and its running time is the code under test's, which keeps the preset's
# optimisation, and the waits on the programs it starts.
set(DOB_TEST_CODE_OPTIONS -O0)

# LLD links in about a third of the time of the default linker; the many test programs make linking a good part of
# a build.
find_program(DOB_LLD ld.lld)
if(DOB_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# dob_library(NAME [SHARED|STATIC|MODULE] SOURCES ... [LIBS ...] [PRIVATE_LIBS ...] [INCLUDES dir...] [NO_UNITY])
# A library of our own with the project's warnings; its sources compiled in batches (dob_unity_sources).
function(dob_library name)
  cmake_parse_arguments(ARG "SHARED;STATIC;MODULE;NO_UNITY" "" "SOURCES;LIBS;PRIVATE_LIBS;INCLUDES" ${ARGN})
  set(kind STATIC)
  if(ARG_SHARED)
    set(kind SHARED)
  elseif(ARG_MODULE)
    set(kind MODULE)
  endif()
  set(sources ${ARG_SOURCES})
  dob_unity_sources(${name} sources "${ARG_NO_UNITY}")
  add_library(${name} ${kind} ${sources})
  target_compile_options(${name} PRIVATE ${DOB_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  if(ARG_INCLUDES)
    target_include_directories(${name} PUBLIC ${ARG_INCLUDES})
  endif()
endfunction()

# dob_executable(NAME SOURCES ... [LIBS ...] [NO_UNITY])
function(dob_executable name)
  cmake_parse_arguments(ARG "NO_UNITY" "" "SOURCES;LIBS" ${ARGN})
  set(sources ${ARG_SOURCES})
  dob_unity_sources(${name} sources "${ARG_NO_UNITY}")
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${DOB_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()

# Sources compiled together. Most of an object's time goes to the headers it includes (the standard library,
# GoogleTest and GoogleMock, Qt and the component's own), not to its own code, so the sources of a library, a program
# or a test program are compiled in batches of DOB_UNITY, each batch one translation unit that includes them; 1
# compiles each source on its own. A batch includes its sources by their path from the top of the tree, so its text
# and ccache's key do not depend on the folder the tree lies in. A target whose sources clash when compiled together
# (two helpers of one name in anonymous namespaces, a file-local macro or using-declaration another file trips over)
# says NO_UNITY.
set(DOB_UNITY 8 CACHE STRING "Sources compiled as one translation unit (1: each on its own)")

# dob_unity_sources(target sources_var no_unity): unless no_unity (the target's NO_UNITY) is true, replaces the
# batchable sources in sources_var (ours, .cpp, present in the tree) with the batch files; the others stay as they are.
function(dob_unity_sources target sources_var no_unity)
  if(no_unity OR NOT DOB_UNITY GREATER 1)
    return()
  endif()
  set(kept)
  set(batchable)
  foreach(source IN LISTS ${sources_var})
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
    if(path MATCHES "\\.cpp$" AND EXISTS ${path} AND NOT relative MATCHES "^\\.\\./")
      list(APPEND batchable ${relative})
    else()
      list(APPEND kept ${source})
    endif()
  endforeach()
  list(LENGTH batchable count)
  if(count LESS 2)
    return()
  endif()
  set(batches)
  set(index 0)
  while(batchable)
    set(text "// The sources of one batch, compiled as one translation unit (cmake/Dob.cmake).\n")
    foreach(i RANGE 1 ${DOB_UNITY})
      if(NOT batchable)
        break()
      endif()
      list(POP_FRONT batchable relative)
      string(APPEND text "#include \"${relative}\"\n")
    endforeach()
    set(batch ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity_${index}.cpp)
    file(CONFIGURE OUTPUT ${batch} CONTENT "${text}" @ONLY)  # rewritten only when its text changes
    list(APPEND batches ${batch})
    math(EXPR index "${index} + 1")
  endwhile()
  # GCC takes a source included into a batch for a header, and warns of its classes that hold types of its own
  # anonymous namespace (subobject-linkage), which is no fault in a source file.
  set_source_files_properties(${batches} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
  set(${sources_var} ${batches} ${kept} PARENT_SCOPE)
endfunction()

# How many test cases of one suite a CTest test runs in one process. 1: every case is a CTest test of its own (the
# default preset: a failure names its case, and each case starts from a fresh process). The sanitizer presets group
# cases by DOB_TEST_GROUP_SIZE (cmake/DobTestGroups.cmake): a sanitized program's start and end (shadow memory, the
# leak check) cost about a third of a second of processor time, more than many a case. The cases of a group share
# one process and one temporary root, as in a plain run of the program.
set(DOB_TEST_GROUP_SIZE 1 CACHE STRING "Test cases of one suite a CTest test runs in one process")
set(DOB_TEST_GROUPS_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/DobTestGroups.cmake")
# Runs a group and fails it when its process ends with status 0 before every case of it reported a result.
set(DOB_TEST_GROUP_RUNNER "${CMAKE_CURRENT_LIST_DIR}/test-group.sh")

# dob_test_groups(NAME TIMEOUT OWN_PROCESS_SUITES): after NAME is linked its cases are listed and written as CTest
# tests of up to DOB_TEST_GROUP_SIZE cases of one suite each ("NAME: Suite.*", "NAME: Suite.* 2/3"), each case of the
# suites listed a test of its own ("NAME: Suite.Case"); until then, as for gtest_discover_tests, the program stands
# in ctest as NAME_NOT_BUILT.
function(dob_test_groups name timeout own_process_suites)
  set(tests_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_groups.cmake)
  string(REPLACE ";" "," own_process_suites "${own_process_suites}")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${name}> -D LAUNCHER=${DOB_TEST_ROOT}
      -D RUNNER=${DOB_TEST_GROUP_RUNNER} -D NAME=${name}
      -D GROUP_SIZE=${DOB_TEST_GROUP_SIZE} -D "OWN_PROCESS=${own_process_suites}" -D TIMEOUT=${timeout}
      -D WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}
      -D OUTPUT=${tests_file} -P ${DOB_TEST_GROUPS_SCRIPT}
    BYPRODUCTS ${tests_file}
    VERBATIM)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_groups_include.cmake)
  file(WRITE ${include_file}
    "if(EXISTS \"${tests_file}\")\n"
    "  include(\"${tests_file}\")\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# dob_test(NAME LABELS label... SOURCES ... [LIBS ...] [TIMEOUT seconds] [ENVIRONMENT NAME=value...]
#          [OWN_PROCESS suite...] [NO_UNITY])
# One GoogleTest executable per component; every test case (or group of cases: DOB_TEST_GROUP_SIZE) becomes a CTest
# test carrying the labels.
# Which presets run them follows the labels (see the top of this file). Tests run without a display (DISPLAY and
# WAYLAND_DISPLAY empty), so no dialog of theirs or of the programs they start waits for a user; ENVIRONMENT
# adds variables (QT_QPA_PLATFORM=offscreen for widget tests). OWN_PROCESS names the suites whose every case needs a
# process of its own in every preset (a toolkit that starts once per process). Each test process, and the test
# listing, runs under a temporary root of its own (cmake/test-root.sh): its temporary, runtime, registry, settings and
# home folders are fresh and removed at its end.
function(dob_test name)
  cmake_parse_arguments(ARG "NO_UNITY" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT;OWN_PROCESS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # A test's time limit only catches a hang: sanitized programs run several times slower, and the road tests start
  # many of them, so their limit is three times as long.
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 3")
  endif()
  set(sources ${ARG_SOURCES})
  dob_unity_sources(${name} sources "${ARG_NO_UNITY}")
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${DOB_WARNINGS} ${DOB_TEST_CODE_OPTIONS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest GTest::gtest_main Threads::Threads)
  if(DOB_TEST_GROUP_SIZE GREATER 1)
    dob_test_groups(${name} ${ARG_TIMEOUT} "${ARG_OWN_PROCESS}")
  else()
    # gtest_discover_tests runs the listing and every test through the target's emulator.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${DOB_TEST_ROOT}")
    gtest_discover_tests(${name}
      PROPERTIES TIMEOUT ${ARG_TIMEOUT}
      DISCOVERY_TIMEOUT 60)
  endif()
  # gtest_discover_tests flattens a list of labels to its first element; the labels are set again once the
  # tests are discovered. A program a preset does not build stands in ctest as the one test ${name}_NOT_BUILT, which
  # fails; it carries the program's labels too, so that a preset that leaves the program out by its labels leaves
  # that test out as well.
  set(labels_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  set(environment "DISPLAY=" "WAYLAND_DISPLAY=" ${ARG_ENVIRONMENT})
  file(WRITE ${labels_script}
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\" ENVIRONMENT \"${environment}\")\n"
    "else()\n"
    "  set_tests_properties(${name}_NOT_BUILT PROPERTIES LABELS \"${ARG_LABELS}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_script})
  if(NOT "road" IN_LIST ARG_LABELS)
    add_dependencies(dob_sanitized_tests ${name})
    if("threads" IN_LIST ARG_LABELS)
      add_dependencies(dob_threads_tests ${name})
    endif()
  endif()
endfunction()

# dob_subdirectories(dir...): adds each listed folder that has a CMakeLists.txt, in the given order.
macro(dob_subdirectories)
  foreach(_dob_sub ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_dob_sub}/CMakeLists.txt)
      add_subdirectory(${_dob_sub})
    endif()
  endforeach()
endmacro()

include(GoogleTest)

# Installed layout (relative to the install prefix):
#   drivers/        the driver folder: servers, in-process drivers, configuration libraries
#   drivers/Uni/    the device program, devbase and the plug-ins
#   bin/            tools (dobreg, the host application, simulators)
#   lib/            shared runtime libraries and the host SDK's libraries, lib/pkgconfig/idobuf.pc
#   include/dobmar/ the host SDK's headers
set(DOB_INSTALL_DRIVERDIR drivers)
set(DOB_INSTALL_UNIDIR drivers/Uni)
set(DOB_INSTALL_BINDIR bin)
set(DOB_INSTALL_LIBDIR lib)
set(DOB_INSTALL_INCLUDEDIR include/dobmar)
set(CMAKE_INSTALL_RPATH "\$ORIGIN:\$ORIGIN/../lib:\$ORIGIN/../../lib")
