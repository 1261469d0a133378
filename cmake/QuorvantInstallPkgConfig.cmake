# Writes quorvant.pc when `cmake --install` runs (install(SCRIPT) in CMakeLists.txt), for the
# prefix and the configuration being installed, so that `--prefix` and a Debug install of a
# multi-configuration build need no reconfigure. Set before it runs: QUORVANT_PC_IN,
# QUORVANT_PC_SCRATCH (a file of the build tree), QUORVANT_PC_LIBDIR, QUORVANT_PC_INCLUDEDIR,
# QUORVANT_PC_LIBRARY and QUORVANT_PC_DEBUG_POSTFIX, PROJECT_DESCRIPTION and PROJECT_VERSION.
#
# Under a system prefix (/usr, /usr/local) the prefix is written as it is: pkgconf recognises
# its system directories in -I and -L only when they are spelled out, and leaves them out of
# users' command lines. Elsewhere quorvant.pc finds its prefix from its own place, ${pcfiledir},
# so that an installed tree may be moved, as the CMake package may. Absolute install
# directories are written as they are.
if(CMAKE_INSTALL_PREFIX MATCHES "^/usr(/local)?/?$")
  string(REGEX REPLACE "/$" "" quorvant_pc_prefix "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH quorvant_pc_prefix "/${QUORVANT_PC_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" quorvant_pc_prefix "\${pcfiledir}/${quorvant_pc_prefix}")
endif()
foreach(dir IN ITEMS LIBDIR INCLUDEDIR)
  set(quorvant_pc_${dir} "\${prefix}/${QUORVANT_PC_${dir}}")
  if(IS_ABSOLUTE "${QUORVANT_PC_${dir}}")
    set(quorvant_pc_${dir} "${QUORVANT_PC_${dir}}")
  endif()
endforeach()
set(quorvant_pc_library "${QUORVANT_PC_LIBRARY}")
if(CMAKE_INSTALL_CONFIG_NAME STREQUAL "Debug")
  string(APPEND quorvant_pc_library "${QUORVANT_PC_DEBUG_POSTFIX}")
endif()
configure_file("${QUORVANT_PC_IN}" "${QUORVANT_PC_SCRATCH}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${QUORVANT_PC_LIBDIR}/pkgconfig" TYPE FILE
     RENAME quorvant.pc FILES "${QUORVANT_PC_SCRATCH}")
