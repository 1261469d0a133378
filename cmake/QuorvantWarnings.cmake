# quorvant_warnings()
#
# The project's one set of warnings, for every target that the calling directory and the
# directories below it define after the call: the core, the modules and their variants, the
# kernels, the tests and the benchmarks alike, so that a new target cannot be left without them.
# Warnings only: the options that decide the results are the root CMakeLists.txt's.
function(quorvant_warnings)
  add_compile_options(
    "$<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-Wall;-Wextra;-Wpedantic;-Wshadow;-Wconversion>")
endfunction()
