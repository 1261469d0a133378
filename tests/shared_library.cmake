# Checks a shared libquorvant as distributions ship it: its SONAME carries the major and minor
# version, and it exports the functions of the headers (QUORVANT_API) and no other C++ function.
#   cmake -DLIBRARY=<libquorvant.so.x.y.z> -DSONAME=libquorvant.so.x.y -DOBJDUMP=... -DNM=...
#         -DEXPECTED=71 -P shared_library.cmake
execute_process(COMMAND "${OBJDUMP}" -p "${LIBRARY}" OUTPUT_VARIABLE headers
                COMMAND_ERROR_IS_FATAL ANY)
if(NOT headers MATCHES "SONAME +${SONAME}\n")
  message(FATAL_ERROR "${LIBRARY} has no SONAME ${SONAME}:\n${headers}")
endif()
execute_process(COMMAND "${NM}" -D -C --defined-only "${LIBRARY}" OUTPUT_VARIABLE symbols
                COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]+\n" lines "${symbols}")
set(ours 0)
set(others "")
foreach(line IN LISTS lines)
  if(line MATCHES " quorvant::(equity|options|forwards|rates)::(grad::)?[a-z_]+\\(")
    math(EXPR ours "${ours} + 1")
  elseif(line MATCHES "::|\\(" AND NOT line MATCHES "^[0-9a-f]+ u ")
    # GNU unique objects (u), the statics of the C++ library's inline templates, are exported
    # whatever the visibility; anything else is a leak.
    string(APPEND others "${line}")
  endif()
endforeach()
if(NOT ours EQUAL EXPECTED OR NOT others STREQUAL "")
  message(FATAL_ERROR "${ours} functions exported, not ${EXPECTED}; also exported:\n${others}")
endif()
