# Compiles discarded.cpp and checks that each of its calls draws the warning for a dropped
# nodiscard result, GCC's and Clang's alike ("<file>:<line>:<column>: warning: ... [-Wunused-result]"),
# and that it calls every function the public headers declare: a function left out, or one
# declared without [[nodiscard]], fails here by its name.
#   cmake -DCXX=... -DINCLUDE=<include dir> -DSOURCE=discarded.cpp -P discarded.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../declared_functions.cmake")
quorvant_declared_functions("${INCLUDE}" declared)

set(aliases eq equity op options fw forwards rt rates)
file(STRINGS "${SOURCE}" lines)
set(number 0)
set(called "")
set(call_lines "")
foreach(line IN LISTS lines)
  math(EXPR number "${number} + 1")
  if(line MATCHES "^ +(eq|op|fw|rt)::([a-z_0-9]+)\\(")
    list(FIND aliases "${CMAKE_MATCH_1}" at)
    math(EXPR at "${at} + 1")
    list(GET aliases ${at} group)
    list(APPEND called "${group}::${CMAKE_MATCH_2}")
    list(APPEND call_lines "${number}")
  endif()
endforeach()
set(problems "")
foreach(function IN LISTS declared)
  if(NOT function IN_LIST called)
    string(APPEND problems "quorvant::${function} is declared, but ${SOURCE} does not drop its result\n")
  endif()
endforeach()

execute_process(COMMAND "${CXX}" -std=c++17 -fsyntax-only "-I${INCLUDE}" "${SOURCE}"
                ERROR_VARIABLE diagnostics COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]*:[0-9]+:[0-9]+: warning: [^\n]*\\[-Wunused-result\\]" warnings
       "${diagnostics}")
set(warned "")
foreach(warning IN LISTS warnings)
  string(REGEX MATCH ":([0-9]+):[0-9]+: warning: " found "${warning}")
  list(APPEND warned "${CMAKE_MATCH_1}")
endforeach()
foreach(function number IN ZIP_LISTS called call_lines)
  if(NOT number IN_LIST warned)
    string(APPEND problems
           "dropping the result of quorvant::${function} (line ${number}) draws no warning\n")
  endif()
endforeach()
if(NOT problems STREQUAL "")
  message(FATAL_ERROR "${problems}${diagnostics}")
endif()
