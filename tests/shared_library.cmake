# Checks a shared libquorvant as distributions ship it: its SONAME carries the major and minor
# version, and it exports the functions of the headers (QUORVANT_API), each by its name, and no
# other C++ function.
#   cmake -DLIBRARY=<libquorvant.so.x.y.z> -DSONAME=libquorvant.so.x.y -DOBJDUMP=... -DNM=...
#         -DINCLUDE=<include dir> -P shared_library.cmake
include("${CMAKE_CURRENT_LIST_DIR}/declared_functions.cmake")
quorvant_declared_functions("${INCLUDE}" declared parameters)
execute_process(COMMAND "${OBJDUMP}" -p "${LIBRARY}" OUTPUT_VARIABLE headers
                COMMAND_ERROR_IS_FATAL ANY)
if(NOT headers MATCHES "SONAME +${SONAME}\n")
  message(FATAL_ERROR "${LIBRARY} has no SONAME ${SONAME}:\n${headers}")
endif()
execute_process(COMMAND "${NM}" -D -C --defined-only "${LIBRARY}" OUTPUT_VARIABLE symbols
                COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]+\n" lines "${symbols}")
set(exported "")
set(others "")
foreach(line IN LISTS lines)
  if(line MATCHES " quorvant::((equity|options|forwards|rates)::(grad::)?[a-z_0-9]+)\\(")
    list(APPEND exported "${CMAKE_MATCH_1}")
  elseif(line MATCHES "::|\\(" AND NOT line MATCHES "^[0-9a-f]+ u ")
    # GNU unique objects (u), the statics of the C++ library's inline templates, are exported
    # whatever the visibility; anything else is a leak.
    string(APPEND others "${line}")
  endif()
endforeach()
set(problems "")
foreach(function IN LISTS declared)
  if(NOT function IN_LIST exported)
    string(APPEND problems "quorvant::${function} is declared but not exported\n")
  endif()
endforeach()
set(seen "")
foreach(function IN LISTS exported)
  if(NOT function IN_LIST declared)
    string(APPEND problems "quorvant::${function} is exported but not declared\n")
  elseif(function IN_LIST seen)
    string(APPEND problems "quorvant::${function} is exported more than once (an overload)\n")
  endif()
  list(APPEND seen "${function}")
endforeach()
if(NOT others STREQUAL "")
  string(APPEND problems "also exported:\n${others}")
endif()
if(NOT problems STREQUAL "")
  message(FATAL_ERROR "${LIBRARY}: ${problems}")
endif()
