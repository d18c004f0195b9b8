# Runs at install time (cmake --install, and cpack's install into its staging folder), after the
# program and its plug-ins were copied: writes what depends on the plug-ins as installed or on the
# prefix the tree is installed to (given at install time with --prefix, so not known when the
# build was configured). Set by the install rule that includes this file:
#   vl_list_tool   the build's vl-protocol-list
#   vl_program_dir vl_unit_dir vl_pkgconfig_dir vl_libdir vl_includedir vl_doc_dir vl_data_dir
#   vl_man_dir vl_tmpfiles_dir  (below the prefix)
#   vl_source_dir  this folder; vl_version; vl_maintainer (the package's, "Name <address>")
set(prefix "${CMAKE_INSTALL_PREFIX}")
set(root "$ENV{DESTDIR}${prefix}")
set(program_folder "${root}/${vl_program_dir}")

# The protocol list. The program compares each plug-in's size and last-write time with the list
# at every start and writes the list again when one differs; the service cannot write its
# program folder, so the list must match the plug-ins as they will lie on the target. A package
# carries file times in whole seconds: the plug-ins get one time in whole seconds before the list
# is written, so the list holds after the package is unpacked too.
file(GLOB plugins "${program_folder}/protocol/*.so")
if(plugins)
  string(TIMESTAMP now "%s" UTC)
  execute_process(COMMAND touch -c -d "@${now}" ${plugins} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot set the plug-ins' file times in ${program_folder}/protocol")
  endif()
endif()
message(STATUS "Installing: ${program_folder}/protocol/protocol.lst")
# A build with the address sanitizer reports the plug-ins' blocks left at exit as leaks.
execute_process(COMMAND ${CMAKE_COMMAND} -E env "ASAN_OPTIONS=$ENV{ASAN_OPTIONS}:detect_leaks=0"
                        "${vl_list_tool}" "${program_folder}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the protocol list could not be written (${rc}):\n${out}${err}")
endif()
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${program_folder}/protocol/protocol.lst")

# The service unit and the pkg-config file name the installed prefix.
set(VL_PROGRAM_PATH "${prefix}/${vl_program_dir}/Vantorelisk")
set(VL_DOC_PATH "${prefix}/${vl_doc_dir}")
message(STATUS "Installing: ${root}/${vl_unit_dir}/vantorelisk.service")
configure_file("${vl_source_dir}/vantorelisk.service.in" "${root}/${vl_unit_dir}/vantorelisk.service" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${root}/${vl_unit_dir}/vantorelisk.service")

set(VL_PREFIX "${prefix}")
foreach(dir libdir includedir)
  string(TOUPPER ${dir} name)
  if(IS_ABSOLUTE "${vl_${dir}}")
    set(VL_PC_${name} "${vl_${dir}}")
  else()
    set(VL_PC_${name} "\${prefix}/${vl_${dir}}")
  endif()
endforeach()
set(VL_VERSION "${vl_version}")
message(STATUS "Installing: ${root}/${vl_pkgconfig_dir}/orbelink.pc")
configure_file("${vl_source_dir}/orbelink.pc.in" "${root}/${vl_pkgconfig_dir}/orbelink.pc" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${root}/${vl_pkgconfig_dir}/orbelink.pc")

# The manual pages and the changelog, written out from their templates and gzipped as Debian
# ships them: at most compression, and with neither the file's name nor its time (-n), so the
# same tree gives the same bytes at every install.
function(vl_install_gzipped template destination)
  set(file "${root}/${destination}")
  message(STATUS "Installing: ${file}.gz")
  configure_file("${vl_source_dir}/${template}" "${file}" @ONLY)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${file}: ${err}")
  endif()
  set(CMAKE_INSTALL_MANIFEST_FILES ${CMAKE_INSTALL_MANIFEST_FILES} "${file}.gz" PARENT_SCOPE)
endfunction()

set(VL_PROGRAM_FOLDER "${prefix}/${vl_program_dir}")
set(VL_DATA_FOLDER "${prefix}/${vl_data_dir}")
set(VL_UNIT_PATH "${prefix}/${vl_unit_dir}/vantorelisk.service")
set(VL_TMPFILES_PATH "${prefix}/${vl_tmpfiles_dir}/vantorelisk.conf")
set(VL_MAINTAINER "${vl_maintainer}")
vl_install_gzipped(man/vantorelisk.1.in "${vl_man_dir}/man1/vantorelisk.1")
vl_install_gzipped(man/vl-modbus-sim.1.in "${vl_man_dir}/man1/vl-modbus-sim.1")
vl_install_gzipped(debian/changelog.in "${vl_doc_dir}/changelog")
