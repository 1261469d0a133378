// quorvant.duckdb_extension: the formulas as DuckDB scalar functions, on DuckDB's C extension API
// (the C_STRUCT ABI), so that one file loads in every DuckDB release that offers the API version
// it was built for (CMakeLists.txt pins it). Its one exported symbol is the entry point,
// quorvant_init_c_api, which DuckDB finds by the file's name.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

#include "formulas/equity.hpp"
#include "formulas/forwards.hpp"
#include "formulas/options.hpp"
#include "formulas/rates.hpp"
#include "function.hpp"

namespace quorvant::duckdb {
namespace {

// The count of R's parameters that have defaults, which are its last (as in Python).
template <class R>
constexpr std::size_t defaults_of() {
  std::size_t count = 0;
  for (const formulas::Param& param : R::params) {
    count += param.default_value.has_value() ? 1 : 0;
  }
  return count;
}

// Registers each row of the formulas' tables as one function set: an overload for every count of
// the arguments that the row's defaults allow, each twice over for the integer m (INTEGER and
// BIGINT).
class Registrar {
 public:
  explicit Registrar(duckdb_connection connection) noexcept : connection_(connection) {}
  bool ok() const noexcept { return ok_; }

  template <class R>
  void row() {
    duckdb_scalar_function_set set = duckdb_create_scalar_function_set(R::name);
    overloads<R, formulas::step<R, Span>, lane_step<R>()>(
        std::make_index_sequence<defaults_of<R>() + 1>{}, set);
    ok_ = ok_ && duckdb_register_scalar_function_set(connection_, set) == DuckDBSuccess;
    duckdb_destroy_scalar_function_set(&set);
  }

 private:
  // R's step over Double4 and LaneLibm where it calls exp, log or pow over no sequence, else none.
  template <class R>
  static constexpr auto lane_step() {
#ifdef QUORVANT_KERNELS_X86
    if constexpr (formulas::calls_libm<R> && !formulas::over_sequences<R>) {
      return formulas::step<R, Span, lanes::LaneLibm>;
    } else {
      return nullptr;
    }
#else
    return nullptr;
#endif
  }

  // The BIGINT overloads of m check each m, which the lanes do not: they are the scalar steps'.
  template <class R, auto F, auto Lanes, std::size_t... Left>
  void overloads(std::index_sequence<Left...>, duckdb_scalar_function_set set) {
    constexpr std::size_t arity = Function<F, 0>::arity;
    (overload<R, Function<F, arity - Left, std::int32_t, Lanes>>(set), ...);
    if constexpr (Function<F, 0>::has_int) {
      (overload<R, Function<F, arity - Left, std::int64_t>>(set), ...);
    }
  }

  // The overload that takes the first Fn::given arguments; the defaults of the rest go with it.
  template <class R, class Fn>
  void overload(duckdb_scalar_function_set set) {
    duckdb_scalar_function function = duckdb_create_scalar_function();
    duckdb_scalar_function_set_name(function, R::name);
    Fn::add_parameters(function, std::make_index_sequence<Fn::given>{});
    const detail::Type result(Fn::Out::type());
    duckdb_scalar_function_set_return_type(function, result.get());
    auto* kept = new typename Fn::Defaults{};
    for (std::size_t k = Fn::given; k < Fn::arity; ++k) {
      kept->values[k - Fn::given] = *R::params[k].default_value;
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

template <class T>
void register_table(Registrar& registrar) {
  formulas::for_each_row<T>([&registrar](auto row) { registrar.row<decltype(row)>(); });
}

}  // namespace
}  // namespace quorvant::duckdb

// Registration allocates (the overloads' defaults, DuckDB's own objects): a failure there must not
// unwind into DuckDB either.
DUCKDB_EXTENSION_ENTRYPOINT(duckdb_connection connection, duckdb_extension_info info,
                            struct duckdb_extension_access* access) {
  namespace qd = quorvant::duckdb;
  namespace qf = quorvant::formulas;
  try {
#ifdef QUORVANT_KERNELS_X86
    // Once in the process, for every database that loads the extension.
    static std::once_flag probed;
    std::call_once(probed, quorvant::kernels::choose);
#endif
    qd::Registrar registrar(connection);
    qd::register_table<qf::equity::table>(registrar);
    qd::register_table<qf::options::table>(registrar);
    qd::register_table<qf::forwards::table>(registrar);
    qd::register_table<qf::rates::table>(registrar);
    if (!registrar.ok()) {
      access->set_error(info, "quorvant: DuckDB refused to register a function");
    }
    return registrar.ok();
  } catch (const std::bad_alloc&) {
    access->set_error(info, "quorvant: out of memory while registering the functions");
    return false;
  }
}
