# Installs the SDK component of a build into a staging prefix, builds the host program with the compiler and
# pkg-config only, and runs it against the test server with a private registry.
# Variables: BUILD_DIR, STAGE_DIR, SOURCE, SERVER, CXX, CXX_FLAGS, LINK_FLAGS.
file(REMOVE_RECURSE "${STAGE_DIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${STAGE_DIR}/prefix" --component sdk
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "install of the sdk component failed")
endif()

set(ENV{PKG_CONFIG_PATH} "${STAGE_DIR}/prefix/lib/pkgconfig")
set(ENV{PKG_CONFIG_LIBDIR} "${STAGE_DIR}/prefix/lib/pkgconfig")
execute_process(COMMAND pkg-config --cflags --libs idobuf OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know idobuf")
endif()
message(STATUS "pkg-config --cflags --libs idobuf: ${flags}")
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(extra UNIX_COMMAND "${CXX_FLAGS} ${LINK_FLAGS}")

# The program's source is copied out of the tree so no include path can reach the sources.
file(COPY "${SOURCE}" DESTINATION "${STAGE_DIR}/program")
get_filename_component(name "${SOURCE}" NAME)
execute_process(COMMAND "${CXX}" ${extra} "${STAGE_DIR}/program/${name}" ${flags} -o "${STAGE_DIR}/program/host_program"
                WORKING_DIRECTORY "${STAGE_DIR}/program" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the host program does not build against the installed SDK")
endif()

set(ENV{DOBMAR_REGISTRY} "${STAGE_DIR}/registry.db")
execute_process(COMMAND "${STAGE_DIR}/program/host_program" "${SERVER}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the host program failed: ${result}")
endif()
