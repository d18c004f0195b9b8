# Project-wide compile settings and the helpers every module uses.

set(VL_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

# GCC's "undefined" leaves out float-cast-overflow: a double outside the range of the integer it
# is converted to (a write value of 1e300, inf or NaN from a network client) would go unreported.
if(VL_SANITIZE)
  set(VL_SANITIZER_FLAGS -fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_compile_options(${VL_SANITIZER_FLAGS})
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

# ThreadSanitizer: a separate build of the tests that look for data races between threads (CI
# builds and runs only those; it cannot be combined with AddressSanitizer).
if(VL_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

add_compile_options(${VL_WARNINGS})

# vl_add_library(name STATIC|SHARED SOURCES ... [LIBS ...] [PUBLIC_LIBS ...])
# Static libraries are PIC so they can be linked into plug-ins and libOrbelink.so.
function(vl_add_library name kind)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  add_library(${name} ${kind} ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_LIBS)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  endif()
  if(ARG_PUBLIC_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS})
  endif()
  if(kind STREQUAL "SHARED" OR kind STREQUAL "MODULE")
    set_target_properties(${name} PROPERTIES C_VISIBILITY_PRESET hidden
                          CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  endif()
endfunction()

# vl_add_test(name SOURCES ... [LIBS ...] [SERIAL])
# One GoogleTest executable per module or driver family. Every test process gets its own
# name prefix and state folder from the shared test main (platform/testsupport), so tests
# run in parallel without colliding on shared memory, locks or the registry store.
# SERIAL marks tests that must not run beside others of the same executable.
function(vl_add_test name)
  if(NOT VL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "SERIAL" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # Test sources compile without optimisation: optimising gtest and table code under the sanitizers
  # was most of the build's time and buys the tests nothing. The libraries under test keep the
  # build's optimisation.
  target_compile_options(${name} PRIVATE -O0)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vl_test_main GTest::gtest GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(props TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "VL_TEST_BIN_DIR=${VL_OUTPUT_DIR}")
  if(ARG_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES ${props})
endfunction()
