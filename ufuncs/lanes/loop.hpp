// The loops of the formulas that call exp, log or pow: sixteen elements at a time through the
// steps of src/steps/ instantiated with Double16 and LaneLibm16 where the kernels run eight lanes
// wide (two registers side by side), then four (four rows of a gufunc, one per lane) with Double4
// and LaneLibm, so that every operation of a formula is its scalar statement on every lane and
// each exp, log or pow is the probe's kernel in registers. The tail of one to three elements, and
// a group whose lanes part at a branch that the group cannot settle (doubles.hpp), are the scalar
// steps with the C library's functions, and so is everything from a group whose check fails (m
// beyond 32 bits, rows of unequal lengths), which the scalar loop then names. Strided and
// broadcast operands are read lane by lane. Where the probe chose no kernel for one of exp, log
// and pow, the loop is the ordinary scalar one; so it is on a machine other than x86-64.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "formulas/row.hpp"
#include "lanes/kernel_calls.hpp"
#include "ufunc.hpp"

namespace quorvant::ufunc {

namespace {

#ifdef QUORVANT_KERNELS_X86

// What a lane loop leaves from its element done on (the tail, or from the group whose check
// fails): the scalar loop of K, which checks and counts what it finishes after the elements done
// before it, so that a failure is named at its place in the call.
template <class K>
int scalar_from(npy_intp done, PyArrayMethod_Context* context, char* const data[],
                const npy_intp dims[], const npy_intp steps[], NpyAuxData* auxdata) {
  if constexpr (K::can_fail) {
    elements_finished += done;
  }
  if (done == dims[0]) {
    return 0;
  }
  char* rest[K::nargs];
  for (int k = 0; k < K::nargs; ++k) {
    rest[k] = data[k] + done * steps[k];
  }
  npy_intp size[1 + K::cores];
  std::copy(dims, dims + 1 + K::cores, size);
  size[0] = dims[0] - done;
  return K::loop(context, rest, size, steps, auxdata);
}

// Lanes4 and Lanes16 are F's steps over Double4 and LaneLibm and over Double16 and LaneLibm16.
template <auto F, auto Lanes4, auto Lanes16, class Int = std::int64_t>
struct LaneLoop {
  using K = Kernel<F, Int>;
  static_assert(!K::gufunc && K::Sig::nothrow && K::nout == 1,
                "lane loops serve element-wise formulas of one result whose one check is m's");
  static constexpr auto kItem = static_cast<npy_intp>(sizeof(double));

  // Elements [start, start + count) through the scalar steps.
  [[gnu::noinline]] static void scalar(char* const* data, const npy_intp* steps, npy_intp start,
                                       npy_intp count) {
    char* at[K::nargs];
    for (int k = 0; k < K::nargs; ++k) {
      at[k] = data[k] + start * steps[k];
    }
    const npy_intp size[1] = {count};
    npy_intp failed = 0;  // never set: the groups given here have passed m's check
    K::dispatch(at, size, steps, &failed);
  }

  static constexpr auto kIntItem = static_cast<npy_intp>(sizeof(Int));

  // Whether the m of a group fit in 32 bits: their doubles are then exact, and the scalar loop
  // names the first that does not. Contiguous m are tested in a register, as unsigned
  // differences from the lowest int (m - INT_MIN < 2^32; an unsigned m below 2^31).
  template <std::size_t k, class V>
  [[gnu::always_inline]] static bool fits(const char* p, npy_intp step) {
    if constexpr (K::template Param<k>::type == NPY_DOUBLE) {
      return true;
    } else {
      if (step == kIntItem) {
        const typename V::I m = V::load_bits(p);
        const typename V::Mask in =
            std::is_signed_v<Int>
                ? V::below(V::isub(m, V::isplat(std::int64_t{INT_MIN})), std::int64_t{1} << 32)
                : V::below(m, std::int64_t{1} << 31);
        return V::lanes(in) == (1 << V::kLanes) - 1;
      }
      bool in = true;
      for (int lane = 0; lane < V::kLanes; ++lane) {
        const Int m = *reinterpret_cast<const Int*>(p + lane * step);
        in = in && fits_int(m);
      }
      return in;
    }
  }

  // Operand k of a group: its doubles, or its m (which fit in 32 bits) as their exact doubles.
  template <std::size_t k, class V>
  [[gnu::always_inline]] static lanes::Double<V> operand(const char* p, npy_intp step) {
    if constexpr (K::template Param<k>::type == NPY_DOUBLE) {
      if (step == kItem) {
        return lanes::Double<V>(V::load(reinterpret_cast<const double*>(p)));
      }
    } else {
      if (step == kIntItem) {
        return lanes::Double<V>(V::from_int32s(V::load_bits(p)));
      }
    }
    double x[V::kLanes];
    for (int lane = 0; lane < V::kLanes; ++lane) {
      if constexpr (K::template Param<k>::type == NPY_DOUBLE) {
        x[lane] = *reinterpret_cast<const double*>(p + lane * step);
      } else {
        x[lane] = static_cast<double>(*reinterpret_cast<const Int*>(p + lane * step));
      }
    }
    return lanes::Double<V>(V::load(x));
  }

  template <class V>
  [[gnu::always_inline]] static void store(char* p, npy_intp step, lanes::Double<V> r) {
    if (step == kItem) {
      V::store(reinterpret_cast<double*>(p), r.v());
      return;
    }
    double y[V::kLanes];
    V::store(y, r.v());
    for (int lane = 0; lane < V::kLanes; ++lane) {
      *reinterpret_cast<double*>(p + lane * step) = y[lane];
    }
  }

  template <class V>
  [[gnu::always_inline]] static void store(char* p, npy_intp step, lanes::Mask<V> r) {
    if (step == sizeof(npy_bool)) {
      V::store_bools(p, r.bits());
      return;
    }
    const int set = r.lanes();
    for (int lane = 0; lane < V::kLanes; ++lane) {
      *reinterpret_cast<npy_bool*>(p + lane * step) = (set >> lane & 1) != 0 ? NPY_TRUE : NPY_FALSE;
    }
  }

  // The stride of operand k; Contiguous makes it the operand's item size, a constant the tests
  // of load and store fold with, as in Kernel::run.
  template <bool Contiguous>
  static npy_intp stride(const npy_intp* steps, int k) {
    if constexpr (Contiguous) {
      return k < K::nin ? kItem : static_cast<npy_intp>(K::Out::sizes[0]);
    } else {
      return steps[k];
    }
  }

  // The groups of V::kLanes of elements [begin, n) up to the first whose m does not fit; returns
  // the element after the last they hold. Every input of a group is read before its output is
  // written: an output may be an input. A group whose lanes part at a branch is Parted's.
  template <class V, auto Lanes, auto Parted, bool Contiguous, std::size_t... I>
  [[gnu::always_inline]] static npy_intp groups(char* const* given_data,
                                                const npy_intp* given_steps, npy_intp begin,
                                                npy_intp n) {
    constexpr npy_intp kLanes = V::kLanes;
    char* data[K::nargs];
    npy_intp steps[K::nargs];
    for (int k = 0; k < K::nargs; ++k) {
      data[k] = given_data[k];
      steps[k] = stride<Contiguous>(given_steps, k);
    }
    const auto at = [&](int k, npy_intp i) { return data[k] + i * stride<Contiguous>(steps, k); };
    lanes::Divergence& parted = lanes::divergence;
    parted = {};
    npy_intp i = begin;
    for (; i + kLanes <= n; i += kLanes) {
      if constexpr (K::has_int) {
        if (!(fits<I, V>(at(I, i), stride<Contiguous>(steps, I)) && ...)) {
          break;
        }
      }
      const auto r = Lanes(operand<I, V>(at(I, i), stride<Contiguous>(steps, I))...);
      if (!parted.seen) {
        store(at(K::nin, i), stride<Contiguous>(steps, K::nin), r);
        continue;
      }
      lanes::Kept first;
      lanes::keep(first, r);
      Parted(data, steps, i, first);
    }
    return i;
  }

  // The group at i whose lanes parted at a branch, first its result on the first run: it runs
  // again with the branch taken by every lane, and each lane keeps the result of its own branch;
  // where the two runs raised a flag between them, or the lanes parted otherwise elsewhere, the
  // group is the scalar steps', with the flags put back as they were where the lanes parted. Out
  // of the groups' loop (fours_parted, sixteens_parted): with the steps twice in one function GCC
  // keeps Avx512x2's registers on the stack, every group paying for what few groups need.
  template <class V, auto Lanes, bool Contiguous, std::size_t... I>
  [[gnu::always_inline]] static void part(char* const* data, const npy_intp* steps, npy_intp i,
                                          const lanes::Kept& first) {
    constexpr unsigned kFlags = 0x3f;  // MXCSR's flags
    const auto at = [&](int k) { return data[k] + i * stride<Contiguous>(steps, k); };
    lanes::Divergence& parted = lanes::divergence;
    if (!parted.tangled) {
      parted.again = true;
      const auto taken = Lanes(operand<I, V>(at(I), stride<Contiguous>(steps, I))...);
      parted.again = false;
      if (!parted.tangled && ((_mm_getcsr() ^ parted.csr) & kFlags) == 0) {
        parted.seen = false;
        store(at(K::nin), stride<Contiguous>(steps, K::nin),
              lanes::select(parted.lanes, taken, lanes::kept_as(first, taken)));
        return;
      }
    }
    _mm_setcsr(parted.csr);
    parted = {};
    scalar(data, steps, i, V::kLanes);
  }

  template <bool Contiguous, std::size_t... I>
  [[gnu::noinline, gnu::flatten]] QUORVANT_FMA static void fours_parted(char* const* data,
                                                                        const npy_intp* steps,
                                                                        npy_intp i,
                                                                        const lanes::Kept& first) {
    part<kernels::Avx2, Lanes4, Contiguous, I...>(data, steps, i, first);
  }

  template <bool Contiguous, std::size_t... I>
  [[gnu::noinline, gnu::flatten]] QUORVANT_AVX512 static void sixteens_parted(
      char* const* data, const npy_intp* steps, npy_intp i, const lanes::Kept& first) {
    part<kernels::Avx512x2, Lanes16, Contiguous, I...>(data, steps, i, first);
  }

  template <bool Contiguous, std::size_t... I>
  [[gnu::flatten]] QUORVANT_FMA static npy_intp fours(char* const* data, const npy_intp* steps,
                                                      npy_intp begin, npy_intp n,
                                                      std::index_sequence<I...>) {
    return groups<kernels::Avx2, Lanes4, fours_parted<Contiguous, I...>, Contiguous, I...>(
        data, steps, begin, n);
  }

  template <bool Contiguous, std::size_t... I>
  [[gnu::flatten]] QUORVANT_AVX512 static npy_intp sixteens(char* const* data,
                                                            const npy_intp* steps, npy_intp n,
                                                            std::index_sequence<I...>) {
    return groups<kernels::Avx512x2, Lanes16, sixteens_parted<Contiguous, I...>, Contiguous, I...>(
        data, steps, 0, n);
  }

  // Groups of sixteen where the kernels run eight lanes wide, then of four, then the scalar loop.
  template <bool Contiguous>
  static npy_intp in_groups(char* const* data, const npy_intp* steps, npy_intp n) {
    const npy_intp sixteen =
        lanes::LaneLibm16::ready() ? sixteens<Contiguous>(data, steps, n, K::inputs) : 0;
    return fours<Contiguous>(data, steps, sixteen, n, K::inputs);
  }

  static int loop(PyArrayMethod_Context* context, char* const data[], const npy_intp dims[],
                  const npy_intp steps[], NpyAuxData* auxdata) {
    if (!lanes::LaneLibm::ready()) {
      return K::loop(context, data, dims, steps, auxdata);
    }
    const npy_intp n = dims[0];
    const npy_intp done = K::contiguous(steps, K::inputs) ? in_groups<true>(data, steps, n)
                                                          : in_groups<false>(data, steps, n);
    return scalar_from<K>(done, context, data, dims, steps, auxdata);
  }
};

// Four rows of a gufunc's core dimension, one per lane, read in place: the sequence type of the
// steps over Double4, whose element i is the i-th element of each row.
class Row4 {
 public:
  Row4(const char* const first[4], npy_intp stride, npy_intp size) noexcept
      : first_{first[0], first[1], first[2], first[3]},
        stride_(stride),
        size_(static_cast<std::size_t>(size)) {}
  std::size_t size() const noexcept { return size_; }
  QUORVANT_FMA lanes::Double4 operator[](std::size_t i) const {
    const npy_intp at = static_cast<npy_intp>(i) * stride_;
    const auto lane = [&](int k) { return *reinterpret_cast<const double*>(first_[k] + at); };
    return lanes::Double4(_mm256_setr_pd(lane(0), lane(1), lane(2), lane(3)));
  }

 private:
  const char* first_[4];
  npy_intp stride_;
  std::size_t size_;
};

// The loop of a gufunc whose steps call pow: four outer elements at a time, each lane one row,
// so that each row's sums still add in index order. What remains, and everything from a group
// whose check fails (a check of a row's lengths, the same for every row), is the scalar loop,
// which names the failure.
template <auto F, auto Lanes>
struct RowLaneLoop {
  using K = Kernel<F>;
  static_assert(K::gufunc && K::nout == 1, "row lane loops serve gufuncs of one result");
  static constexpr auto kItem = static_cast<npy_intp>(sizeof(double));

  template <std::size_t k>
  QUORVANT_FMA static auto operand(char* const* data, const npy_intp* dims, const npy_intp* steps,
                                   npy_intp i) {
    const char* first[4];
    for (int lane = 0; lane < 4; ++lane) {
      first[lane] = data[k] + (i + lane) * steps[k];
    }
    if constexpr (K::template Param<k>::core) {
      constexpr int c = K::template core_index<k>(K::inputs);
      return Row4(first, steps[K::nargs + c], dims[1 + c]);
    } else {
      const auto at = [&](int lane) { return *reinterpret_cast<const double*>(first[lane]); };
      return lanes::Double4(_mm256_setr_pd(at(0), at(1), at(2), at(3)));
    }
  }

  // The groups of four outer elements up to the first whose steps throw; returns how many
  // elements they hold. A check throws before any arithmetic of its group.
  template <std::size_t... I>
  [[gnu::flatten]] QUORVANT_FMA static npy_intp fours(char* const* data, const npy_intp* dims,
                                                      const npy_intp* steps,
                                                      std::index_sequence<I...>) {
    const npy_intp n = dims[0];
    npy_intp i = 0;
    try {
      for (; i + 4 <= n; i += 4) {
        const lanes::Double4 r = Lanes(operand<I>(data, dims, steps, i)...);
        alignas(32) double y[4];
        _mm256_store_pd(y, r.v());
        for (int lane = 0; lane < 4; ++lane) {
          *reinterpret_cast<double*>(data[K::nin] + (i + lane) * steps[K::nin]) = y[lane];
        }
      }
    } catch (...) {
    }
    return i;
  }

  static int loop(PyArrayMethod_Context* context, char* const data[], const npy_intp dims[],
                  const npy_intp steps[], NpyAuxData* auxdata) {
    if (!lanes::LaneLibm::ready()) {
      return K::loop(context, data, dims, steps, auxdata);
    }
    return scalar_from<K>(fours(data, dims, steps, K::inputs), context, data, dims, steps, auxdata);
  }
};

// The lane loop as numpy is given it: through the thread pool, which counts an element of these
// formulas as several of the arithmetic ones.
template <auto F, auto Lanes, auto Lanes16, class Int>
PyArrayMethod_StridedLoop* pooled_lane_loop() {
  using K = Kernel<F, Int>;
  using L = std::conditional_t<K::gufunc, RowLaneLoop<F, Lanes>, LaneLoop<F, Lanes, Lanes16, Int>>;
  return &pool::loop<&L::loop, K::nargs, K::nin, K::cores, static_cast<npy_intp>(K::Out::sizes[0]),
                     pool::kCallsLibm>;
}

#else

// No lanes here: a row's lane loop is never made, and its steps over rows are the scalar ones.
using Row4 = Row;

#endif

#ifdef QUORVANT_KERNELS_X86

// The loops of e, over F, replaced by its lane loops: Lanes, F's steps over Double4 and LaneLibm
// (a gufunc's over Row4), and Lanes16 over Double16 and LaneLibm16 (none for a gufunc, whose rows
// run four at a time).
template <auto F, auto Lanes, auto Lanes16>
void use_lane_loops(Entry& e) {
  e.loops[0].strided = pooled_lane_loop<F, Lanes, Lanes16, std::int64_t>();
  if (e.loops.size() > 1) {  // m's second loop, of uint64
    e.loops[1].strided = pooled_lane_loop<F, Lanes, Lanes16, std::uint64_t>();
  }
}

#endif

// The cost of an element of the row R for the pool's slices: a formula whose step calls exp, log
// or pow costs kCallsLibm, lanes or not.
template <class R>
constexpr pool::Cost cost_of = formulas::calls_libm<R> ? pool::kCallsLibm : pool::kArithmetic;

// The ufunc of the row R (src/formulas/row.hpp): its step over doubles and the C library, and
// where the step calls exp, log or pow, the lane loops of the same step.
template <class R>
Entry row_entry() {
  constexpr auto F = formulas::step<R, Row>;
  if constexpr (!formulas::calls_libm<R>) {
    return entry<R, F, cost_of<R>>();
  } else {
    Entry e = entry<R, F, cost_of<R>>();
#ifdef QUORVANT_KERNELS_X86
    using lanes::LaneLibm;
    using lanes::LaneLibm16;
    if constexpr (Kernel<F>::gufunc) {
      use_lane_loops<F, formulas::step<R, Row4, LaneLibm>, nullptr>(e);
    } else {
      use_lane_loops<F, formulas::step<R, Row, LaneLibm>, formulas::step<R, Row, LaneLibm16>>(e);
    }
#endif
    return e;
  }
}

// The ufuncs of the table T, in its order.
template <class T>
Table table_of() {
  Table entries;
  formulas::for_each_row<T>(
      [&entries](auto row) { entries.push_back(row_entry<decltype(row)>()); });
  return entries;
}

}  // namespace

}  // namespace quorvant::ufunc
