# A plug-in reaches the program only through the plug-in interface (the host calls it is handed),
# never through the program's headers: fails on any driver source that includes one of
# scanner/. The test kit and the framework's own tests play the host and may.
#   cmake -DDRIVERS_DIR=<repo>/drivers -P drivers/framework/cmake/no_program_headers.cmake
if(NOT DRIVERS_DIR)
  message(FATAL_ERROR "usage: cmake -DDRIVERS_DIR=<repo>/drivers -P no_program_headers.cmake")
endif()
file(GLOB_RECURSE sources "${DRIVERS_DIR}/*.cpp" "${DRIVERS_DIR}/*.h")
set(found "")
foreach(source IN LISTS sources)
  if(source MATCHES "/framework/testkit/" OR source MATCHES "/framework/tests/")
    continue()
  endif()
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]scanner/")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH name "${DRIVERS_DIR}" "${source}")
    string(APPEND found "\n  drivers/${name}: ${line}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "driver sources include the program's headers:${found}")
endif()
