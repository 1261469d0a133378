# Compiles discarded.cpp and counts the warnings for a dropped nodiscard result, GCC's and
# Clang's alike ("... [-Wunused-result]"): one per call, EXPECTED in all.
#   cmake -DCXX=... -DINCLUDE=<include dir> -DSOURCE=discarded.cpp -DEXPECTED=71 -P discarded.cmake
execute_process(COMMAND "${CXX}" -std=c++17 -fsyntax-only "-I${INCLUDE}" "${SOURCE}"
                ERROR_VARIABLE diagnostics COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "\\[-Wunused-result\\]" warned "${diagnostics}")
list(LENGTH warned count)
if(NOT count EQUAL EXPECTED)
  message(FATAL_ERROR "${count} dropped results warned of, not ${EXPECTED}:\n${diagnostics}")
endif()
