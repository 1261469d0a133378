// quorvant.duckdb_extension: the formulas as DuckDB scalar functions, on DuckDB's C extension API
// (the C_STRUCT ABI), so that one file loads in every DuckDB release that offers the API version
// it was built for (CMakeLists.txt pins it). Its one exported symbol is the entry point,
// quorvant_init_c_api, which DuckDB finds by the file's name.
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "formulas.hpp"
#include "function.hpp"

namespace quorvant::duckdb {
namespace {

// Registers each formula as one function set: an overload for every count of the arguments that
// pyquorvant's defaults allow, each twice over for the integer m (INTEGER and BIGINT).
class Registrar {
 public:
  explicit Registrar(duckdb_connection connection) noexcept : connection_(connection) {}
  bool ok() const noexcept { return ok_; }

  template <auto F>
  void formula(const char* name) {
    formula<F>(name, std::array<double, 0>{});
  }

  template <auto F, std::size_t D>
  void formula(const char* name, const std::array<double, D>& defaults) {
    duckdb_scalar_function_set set = duckdb_create_scalar_function_set(name);
    overloads<F>(set, name, defaults, std::make_index_sequence<D + 1>{});
    ok_ = ok_ && duckdb_register_scalar_function_set(connection_, set) == DuckDBSuccess;
    duckdb_destroy_scalar_function_set(&set);
  }

 private:
  template <auto F, std::size_t D, std::size_t... Left>
  void overloads(duckdb_scalar_function_set set, const char* name,
                 const std::array<double, D>& defaults, std::index_sequence<Left...>) {
    constexpr std::size_t arity = Function<F, 0>::arity;
    static_assert(D <= arity);
    (overload<Function<F, arity - Left>>(set, name, defaults), ...);
    if constexpr (Function<F, 0>::has_int) {
      (overload<Function<F, arity - Left, std::int64_t>>(set, name, defaults), ...);
    }
  }

  // The overload that takes the first Fn::given arguments; the defaults of the rest go with it.
  template <class Fn, std::size_t D>
  void overload(duckdb_scalar_function_set set, const char* name,
                const std::array<double, D>& defaults) {
    duckdb_scalar_function function = duckdb_create_scalar_function();
    duckdb_scalar_function_set_name(function, name);
    Fn::add_parameters(function, std::make_index_sequence<Fn::given>{});
    const detail::Type result(Fn::Out::type());
    duckdb_scalar_function_set_return_type(function, result.get());
    auto* kept = new typename Fn::Defaults{};
    for (std::size_t k = Fn::given; k < Fn::arity; ++k) {
      kept->values[k - Fn::given] = defaults[k - (Fn::arity - D)];
    }
    duckdb_scalar_function_set_extra_info(
        function, kept, [](void* p) { delete static_cast<typename Fn::Defaults*>(p); });
    duckdb_scalar_function_set_function(function, &Fn::call);
    ok_ = ok_ && duckdb_add_scalar_function_to_set(set, function) == DuckDBSuccess;
    duckdb_destroy_scalar_function(&function);
  }

  duckdb_connection connection_;
  bool ok_ = true;
};

}  // namespace
}  // namespace quorvant::duckdb

// Registration allocates (the overloads' defaults, DuckDB's own objects): a failure there must not
// unwind into DuckDB either.
DUCKDB_EXTENSION_ENTRYPOINT(duckdb_connection connection, duckdb_extension_info info,
                            struct duckdb_extension_access* access) {
  try {
    quorvant::duckdb::Registrar registrar(connection);
    quorvant::duckdb::for_each_formula(registrar);
    if (!registrar.ok()) {
      access->set_error(info, "quorvant: DuckDB refused to register a function");
    }
    return registrar.ok();
  } catch (const std::bad_alloc&) {
    access->set_error(info, "quorvant: out of memory while registering the functions");
    return false;
  }
}
