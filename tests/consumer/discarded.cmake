# Writes a translation unit that drops the result of every function the public headers declare,
# the _n forms included, compiles it, and checks that each call draws the warning for a dropped
# nodiscard result, GCC's and Clang's alike ("<file>:<line>:<column>: warning: ...
# [-Wunused-result]"): a function declared without [[nodiscard]] fails here by its name.
#   cmake -DCXX=... -DINCLUDE=<include dir> -DOUTPUT=<discarded.cpp to write> -P discarded.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../declared_functions.cmake")
quorvant_declared_functions("${INCLUDE}" declared parameters)

# An argument of each parameter type the headers use; the unit is compiled, never run.
set(argument_double "1.0")
set(argument_int "1")
set(argument_const_std__vector_double__ "v")
set(argument_const_double_ "p")
set(argument_std__size_t "n")
string(CONCAT source "// Written by tests/consumer/discarded.cmake from the public headers.\n"
       "#include <quorvant/quorvant.hpp>\n\n#include <cstddef>\n#include <vector>\n\n"
       "void drop_every_result(const std::vector<double>& v, const double* p, std::size_t n) {\n")
set(line 8)  # the line of the first call
set(call_lines "")
foreach(function types IN ZIP_LISTS declared parameters)
  string(REPLACE "|" ";" types "${types}")
  set(arguments "")
  foreach(type IN LISTS types)
    string(MAKE_C_IDENTIFIER "argument_${type}" variable)
    if(NOT DEFINED ${variable})
      message(FATAL_ERROR "quorvant::${function}: no argument for its parameter type '${type}' "
                          "in ${CMAKE_CURRENT_LIST_FILE}")
    endif()
    list(APPEND arguments "${${variable}}")
  endforeach()
  list(JOIN arguments ", " arguments)
  string(APPEND source "  quorvant::${function}(${arguments});\n")
  list(APPEND call_lines "${line}")
  math(EXPR line "${line} + 1")
endforeach()
string(APPEND source "}\n")
file(WRITE "${OUTPUT}" "${source}")

execute_process(COMMAND "${CXX}" -std=c++17 -fsyntax-only "-I${INCLUDE}" "${OUTPUT}"
                ERROR_VARIABLE diagnostics COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]*:[0-9]+:[0-9]+: warning: [^\n]*\\[-Wunused-result\\]" warnings
       "${diagnostics}")
set(warned "")
foreach(warning IN LISTS warnings)
  string(REGEX MATCH ":([0-9]+):[0-9]+: warning: " found "${warning}")
  list(APPEND warned "${CMAKE_MATCH_1}")
endforeach()
set(problems "")
foreach(function number IN ZIP_LISTS declared call_lines)
  if(NOT number IN_LIST warned)
    string(APPEND problems
           "dropping the result of quorvant::${function} (${OUTPUT}:${number}) draws no warning\n")
  endif()
endforeach()
if(NOT problems STREQUAL "")
  message(FATAL_ERROR "${problems}${diagnostics}")
endif()
