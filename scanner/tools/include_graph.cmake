# Draws which scanner library's files include which other library's headers, and fails when a file
# includes a library that is not below its own in the stack (scanner/CMakeLists.txt).
#
#   cmake -DSCANNER_DIR=<repo>/scanner -P scanner/tools/include_graph.cmake
#
# A library's tests and tools count as the library: they too may use only it and what is below it.
# The end-to-end tests and main.cpp are the program, which may use everything.

cmake_minimum_required(VERSION 3.25)

# Folder prefixes, the more specific first.
set(vl_folders
  "engine/loader=loader" "devices/crypto=crypto" "devices/gate=gate" "ui/draw=draw"
  "host=host" "devices=devices" "builtin=builtin" "netserver=netserver" "engine=engine"
  "ui=ui" "app=app" "e2e=program" "main.cpp=program" "tools=program")

# What each library may use besides itself.
set(vl_uses_crypto "")
set(vl_uses_gate "")
set(vl_uses_draw "")
set(vl_uses_host crypto)
set(vl_uses_devices host crypto)
set(vl_uses_builtin devices host crypto)
set(vl_uses_loader host crypto)
set(vl_uses_netserver builtin devices gate host crypto)
set(vl_uses_engine netserver builtin loader devices gate host crypto)
set(vl_uses_ui engine netserver builtin loader devices gate host crypto draw)
set(vl_uses_app ui engine netserver builtin loader devices gate host crypto draw)
set(vl_uses_program app ui engine netserver builtin loader devices gate host crypto draw)

function(vl_library_of path out)
  foreach(entry ${vl_folders})
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 prefix)
    list(GET pair 1 name)
    if(path STREQUAL prefix OR path MATCHES "^${prefix}/")
      set(${out} ${name} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

if(NOT SCANNER_DIR)
  message(FATAL_ERROR "usage: cmake -DSCANNER_DIR=<repo>/scanner -P include_graph.cmake")
endif()

file(GLOB_RECURSE vl_files RELATIVE "${SCANNER_DIR}" "${SCANNER_DIR}/*.h" "${SCANNER_DIR}/*.cpp")
list(SORT vl_files)
set(vl_edges "")
set(vl_faults "")
foreach(file ${vl_files})
  vl_library_of("${file}" from)
  if(from STREQUAL "")
    continue()
  endif()
  file(STRINGS "${SCANNER_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"scanner/")
  foreach(line ${lines})
    string(REGEX REPLACE ".*\"scanner/([^\"]+)\".*" "\\1" header "${line}")
    vl_library_of("${header}" to)
    if(to STREQUAL "" OR to STREQUAL from)
      continue()
    endif()
    if(NOT DEFINED vl_count_${from}_${to})
      set(vl_count_${from}_${to} 0)
      list(APPEND vl_edges "${from}_${to}")
    endif()
    math(EXPR vl_count_${from}_${to} "${vl_count_${from}_${to}} + 1")
    if(NOT to IN_LIST vl_uses_${from})
      list(APPEND vl_faults "${file} includes scanner/${header} (${from} -> ${to} runs up the stack)")
    endif()
  endforeach()
endforeach()

list(SORT vl_edges)
foreach(edge ${vl_edges})
  string(REPLACE "_" " -> " arrow "${edge}")
  message(STATUS "${arrow}: ${vl_count_${edge}} includes")
endforeach()
if(vl_faults)
  list(JOIN vl_faults "\n  " text)
  message(FATAL_ERROR "includes that run up the stack:\n  ${text}")
endif()
