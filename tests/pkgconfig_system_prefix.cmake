# Installs the Development component as a distribution's package build does, under /usr into a
# DESTDIR, and checks what it holds: quorvant.pc with its prefix spelled out (pkgconf then keeps
# /usr's directories out of users' command lines), the library and the headers.
#   cmake -DBUILD=<build tree> -DDESTDIR=<dir> -DLIBDIR=lib -DLIBRARY=libquorvant.a
#         -P pkgconfig_system_prefix.cmake
file(REMOVE_RECURSE "${DESTDIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${DESTDIR}" "${CMAKE_COMMAND}"
                        --install "${BUILD}" --prefix /usr --component Development
                COMMAND_ERROR_IS_FATAL ANY)
set(root "${DESTDIR}/usr")
file(STRINGS "${root}/${LIBDIR}/pkgconfig/quorvant.pc" prefix REGEX "^prefix=")
if(NOT prefix STREQUAL "prefix=/usr")
  message(FATAL_ERROR "quorvant.pc under /usr gives '${prefix}', not prefix=/usr")
endif()
foreach(file IN ITEMS "${LIBDIR}/${LIBRARY}" include/quorvant/quorvant.hpp
                      "${LIBDIR}/cmake/quorvant/quorvantConfig.cmake")
  # A shared library's link name is a symbolic link to the Runtime component's file.
  if(NOT EXISTS "${root}/${file}" AND NOT IS_SYMLINK "${root}/${file}")
    message(FATAL_ERROR "the Development component lacks ${file}")
  endif()
endforeach()
