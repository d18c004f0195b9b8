# add_driver_test(pdrvNNN SOURCES tests/x_test.cpp [LIBS ...])
#
# A plug-in's test executable pdrvNNN_test, run through the driver test kit and built after the
# plug-in it loads; LIBS adds a family's test support. Every plug-in folder defines its test with
# this one call (a family function may wrap it), so the per-plug-in cost is set here for all:
#
# - gtest and the kit come from one precompiled header, built once by vl_driver_test_pch and
#   reused by every driver test (see vl_use_driver_test_pch);
# - driver tests are tables, and optimising the code that builds them is most of their compile
#   time and buys nothing, so their sources compile with -O0 (the plug-in and the kit keep the
#   build's optimisation). The precompiled header is built with the same options, the sanitizer
#   flags included, or GCC would refuse it;
# - in the sanitizer build the tables keep AddressSanitizer and the float-to-integer check but not
#   the rest of UndefinedBehaviorSanitizer, whose checks on every access of the table-building code
#   at -O0 took about 45 % of a driver test's compile time. The plug-in, the framework and the kit
#   under test keep every sanitizer.

# The options every driver test source compiles with, the precompiled header's included.
function(vl_driver_test_compile_options target)
  target_compile_options(${target} PRIVATE -O0 -Winvalid-pch)
  if(VL_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
endfunction()

# Makes a test executable that uses the kit compile like a driver test: the options above and the
# shared precompiled header.
function(vl_use_driver_test_pch target)
  vl_driver_test_compile_options(${target})
  target_precompile_headers(${target} REUSE_FROM vl_driver_test_pch)
endfunction()

function(add_driver_test plugin)
  if(NOT VL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "add_driver_test(${plugin}): SOURCES missing")
  endif()
  # A plug-in left out of this build (a source not there yet) leaves its test out too.
  if(NOT TARGET ${plugin})
    return()
  endif()
  vl_plugin_sources_present(present "add_driver_test(${plugin})" ${ARG_SOURCES})
  if(NOT present)
    return()
  endif()
  vl_add_test(${plugin}_test SOURCES ${ARG_SOURCES} LIBS ${ARG_LIBS} vl_testkit)
  add_dependencies(${plugin}_test ${plugin})
  vl_use_driver_test_pch(${plugin}_test)
endfunction()
