// A row of contiguous doubles read in place: a sequence type of the steps (they ask a sequence
// only for size() and operator[]), for a layer whose rows lie one double after another (a DuckDB
// list's child vector, a benchmark's C-contiguous rows), with a stride the compiler knows.
#pragma once

#include <cstddef>

namespace quorvant::steps {

class Span {
 public:
  Span(const double* first, std::size_t size) noexcept : first_(first), size_(size) {}
  std::size_t size() const noexcept { return size_; }
  double operator[](std::size_t i) const noexcept { return first_[i]; }

 private:
  const double* first_;
  std::size_t size_;
};

}  // namespace quorvant::steps
