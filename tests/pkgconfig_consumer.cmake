# Builds the C++ example as a Makefile user would, with one compiler command on the flags that
# pkg-config reads from the staged quorvant.pc, and runs it.
#   cmake -DPKG_CONFIG=... -DCXX=... -DPREFIX=<stage> -DLIBDIR=lib -DVERSION=x.y.z
#         -DSOURCE=main.cpp -DOUTPUT=<program> -P pkgconfig_consumer.cmake
set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")

execute_process(COMMAND "${PKG_CONFIG}" --modversion quorvant
                OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(NOT version STREQUAL VERSION)
  message(FATAL_ERROR "quorvant.pc gives version '${version}', the project is ${VERSION}")
endif()

execute_process(COMMAND "${PKG_CONFIG}" --cflags --libs quorvant
                OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(flags UNIX_COMMAND "${flags}")
message(STATUS "pkg-config --cflags --libs quorvant: ${flags}")
execute_process(COMMAND "${CXX}" -std=c++17 "${SOURCE}" -o "${OUTPUT}" ${flags}
                COMMAND_ECHO STDOUT COMMAND_ERROR_IS_FATAL ANY)
# A shared libquorvant in the staging prefix is found as a user's would be under a prefix of
# their own.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${PREFIX}/${LIBDIR}" "${OUTPUT}"
                COMMAND_ERROR_IS_FATAL ANY)
