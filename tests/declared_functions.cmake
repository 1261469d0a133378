# quorvant_declared_functions(<include dir> <out var>): every function the public headers declare,
# as group::name ("equity::market_cap", "equity::index_price_weighted_n", ...), from the
# QUORVANT_API that marks each declaration's first line; the checks that count what a compiler or
# a linker makes of the headers compare with this list and name what is missing.
function(quorvant_declared_functions include out)
  set(declared "")
  foreach(group IN ITEMS equity options forwards rates)
    file(STRINGS "${include}/quorvant/${group}.hpp" lines REGEX "QUORVANT_API ")
    foreach(line IN LISTS lines)
      if(line MATCHES "QUORVANT_API [^(]* ([a-z_0-9]+)\\(")
        list(APPEND declared "${group}::${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endforeach()
  if(declared STREQUAL "")
    message(FATAL_ERROR "no QUORVANT_API declaration found under ${include}/quorvant")
  endif()
  set(${out} "${declared}" PARENT_SCOPE)
endfunction()
