# add_plugin(pdrvNNN GENERATION 7|8|9 [KEEP_TIMEOUTS] SOURCES ... [LIBS ...])
#
# One protocol-driver plug-in: a MODULE library bin/protocol/pdrvNNN.so built from the driver's
# sources, the framework exports of its generation (47, 48 or 50 exports; minor version 7, 8 or
# 9) and the framework, utility and platform libraries linked in statically. Only the Protocol...
# exports are visible. KEEP_TIMEOUTS builds the block-write form whose ProtocolInit leaves the
# millisecond time-outs as the host set them.
option(VL_STRICT_PLUGINS "A plug-in folder naming a missing source fails the configure" OFF)

# Plug-in folders are written by several people at once; one naming a source that is not there
# yet is left out of a developer's build with a warning instead of breaking everyone's configure.
# scripts/run-tests (and so CI) configures with VL_STRICT_PLUGINS=ON, where it is an error.
# Answers in out_var whether the folder may be built.
function(vl_plugin_sources_present out_var what)
  set(missing)
  foreach(src ${ARGN})
    if(src MATCHES "^\\$<")
      continue()
    endif()
    if(IS_ABSOLUTE ${src})
      set(path ${src})
    else()
      set(path ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endif()
    if(NOT EXISTS ${path})
      list(APPEND missing ${src})
    endif()
  endforeach()
  if(missing)
    if(VL_STRICT_PLUGINS)
      message(FATAL_ERROR "${what}: missing ${missing}")
    endif()
    message(WARNING "${what}: missing ${missing}; left out of this build")
    set(${out_var} FALSE PARENT_SCOPE)
  else()
    set(${out_var} TRUE PARENT_SCOPE)
  endif()
endfunction()

function(add_plugin name)
  # The family folders call this from their own directories: find the map beside this file.
  set(exports_map ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/plugin_exports.map)
  cmake_parse_arguments(ARG "KEEP_TIMEOUTS" "GENERATION" "SOURCES;LIBS" ${ARGN})
  vl_plugin_sources_present(present "add_plugin(${name})" ${ARG_SOURCES})
  if(NOT present)
    return()
  endif()
  if(NOT ARG_GENERATION MATCHES "^[789]$")
    message(FATAL_ERROR "add_plugin(${name}): GENERATION must be 7, 8 or 9")
  endif()
  set(exports vl_driver_exports_g${ARG_GENERATION})
  if(ARG_KEEP_TIMEOUTS)
    if(NOT ARG_GENERATION STREQUAL "8")
      message(FATAL_ERROR "add_plugin(${name}): KEEP_TIMEOUTS exists for GENERATION 8 only")
    endif()
    set(exports vl_driver_exports_g8_keep)
  endif()

  add_library(${name} MODULE ${ARG_SOURCES} $<TARGET_OBJECTS:${exports}>)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  # A family library given in LIBS may use the generation's stores (PokeWord ...) without naming
  # a generation itself: it goes first, so the generation's library after it resolves them.
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vl_driver_framework_g${ARG_GENERATION})
  target_compile_definitions(${name} PRIVATE VL_DRIVER_GENERATION=${ARG_GENERATION})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${VL_OUTPUT_DIR}/protocol
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${exports_map})
  target_link_options(${name} PRIVATE
    -Wl,--exclude-libs,ALL
    -Wl,--version-script=${exports_map})
  set_property(GLOBAL APPEND PROPERTY VL_PLUGINS ${name})
endfunction()
