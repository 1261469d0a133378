# quorvant_install_pkgconfig(TEMPLATE <quorvant.pc.in> SCRATCH <file of the build tree>
#                            LIBDIR <dir> INCLUDEDIR <dir> LIBRARY <name>
#                            DEBUG_POSTFIX <postfix> DESCRIPTION <text> VERSION <version>)
#
# Writes quorvant.pc when `cmake --install` runs (install(CODE) in CMakeLists.txt), for the
# prefix and the configuration being installed, so that `--prefix` and a Debug install of a
# multi-configuration build need no reconfigure.
#
# Under a system prefix (/usr, /usr/local) the prefix is written as it is: pkgconf recognises
# its system directories in -I and -L only when they are spelled out, and leaves them out of
# users' command lines. Elsewhere quorvant.pc finds its prefix from its own place, ${pcfiledir},
# so that an installed tree may be moved, as the CMake package may. Absolute install
# directories are written as they are.
function(quorvant_install_pkgconfig)
  cmake_parse_arguments(PARSE_ARGV 0 arg ""
    "TEMPLATE;SCRATCH;LIBDIR;INCLUDEDIR;LIBRARY;DEBUG_POSTFIX;DESCRIPTION;VERSION" "")
  if(CMAKE_INSTALL_PREFIX MATCHES "^/usr(/local)?/?$")
    string(REGEX REPLACE "/$" "" quorvant_pc_prefix "${CMAKE_INSTALL_PREFIX}")
  else()
    file(RELATIVE_PATH quorvant_pc_prefix "/${arg_LIBDIR}/pkgconfig" "/")
    string(REGEX REPLACE "/$" "" quorvant_pc_prefix "\${pcfiledir}/${quorvant_pc_prefix}")
  endif()
  foreach(dir IN ITEMS LIBDIR INCLUDEDIR)
    set(quorvant_pc_${dir} "\${prefix}/${arg_${dir}}")
    if(IS_ABSOLUTE "${arg_${dir}}")
      set(quorvant_pc_${dir} "${arg_${dir}}")
    endif()
  endforeach()
  set(quorvant_pc_library "${arg_LIBRARY}")
  if(CMAKE_INSTALL_CONFIG_NAME STREQUAL "Debug")
    string(APPEND quorvant_pc_library "${arg_DEBUG_POSTFIX}")
  endif()
  set(quorvant_pc_description "${arg_DESCRIPTION}")
  set(quorvant_pc_version "${arg_VERSION}")
  configure_file("${arg_TEMPLATE}" "${arg_SCRATCH}" @ONLY)
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${arg_LIBDIR}/pkgconfig" TYPE FILE
       RENAME quorvant.pc FILES "${arg_SCRATCH}")
endfunction()
