# quorvant_module_variant(<target> <package> <definition>)
#
# Compiles pyquorvant's registration tables once more, with <definition> switching the casters
# (see bindings/bindings.hpp), into ${QUORVANT_VARIANTS_DIR}/<package>/pyquorvant<suffix>. With
# QUORVANT_VARIANTS_DIR on sys.path, Python imports it as <package>.pyquorvant (a namespace package),
# so it can be loaded beside the real pyquorvant in one process: its entry point is still
# PyInit_pyquorvant, which is what the import system looks for under the name <package>.pyquorvant.
set(QUORVANT_VARIANTS_DIR "${PROJECT_BINARY_DIR}/variants")

function(quorvant_module_variant target package definition)
  pybind11_add_module(${target} MODULE ${QUORVANT_BIND_SOURCES})
  target_link_libraries(${target} PRIVATE quorvant::core)
  target_compile_definitions(${target} PRIVATE ${definition})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME pyquorvant
    LIBRARY_OUTPUT_DIRECTORY "$<1:${QUORVANT_VARIANTS_DIR}/${package}>")
endfunction()
