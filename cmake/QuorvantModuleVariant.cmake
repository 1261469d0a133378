# quorvant_module_variant(<target> <definition> <directory> <source>...)
#
# Compiles pyquorvant's registrations, <source>..., once more, with <definition> switching
# the casters (see bindings/bindings.hpp), into <directory>/pyquorvant<suffix>. When <directory>
# is <dir>/<package> and <dir> is on sys.path, Python imports it as <package>.pyquorvant (a
# namespace package), so it can be loaded beside the real pyquorvant in one process: its entry
# point is still PyInit_pyquorvant, which is what the import system looks for under the name
# <package>.pyquorvant.
function(quorvant_module_variant target definition directory)
  pybind11_add_module(${target} MODULE ${ARGN})
  target_link_libraries(${target} PRIVATE quorvant::core)
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src")
  target_compile_definitions(${target} PRIVATE ${definition})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME pyquorvant
    LIBRARY_OUTPUT_DIRECTORY "$<1:${directory}>")
endfunction()
