// The structs that polars' expression plugins exchange: the Arrow C data interface's schema and
// array (a stable C ABI, laid out here as that interface defines them), and polars' own wrapper of
// a Series' chunks and its context of a call (version 0 of its plugin interface).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct ArrowSchema {
  const char* format;
  const char* name;
  const char* metadata;
  int64_t flags;
  int64_t n_children;
  ArrowSchema** children;
  ArrowSchema* dictionary;
  void (*release)(ArrowSchema*);
  void* private_data;
};

struct ArrowArray {
  int64_t length;
  int64_t null_count;
  int64_t offset;
  int64_t n_buffers;
  int64_t n_children;
  const void** buffers;
  ArrowArray** children;
  ArrowArray* dictionary;
  void (*release)(ArrowArray*);
  void* private_data;
};

// A Series of `len` chunks under one field. polars reads a result whose private_data is set; an
// empty one (private_data null) means the call failed.
struct SeriesExport {
  ArrowSchema* field;
  ArrowArray** arrays;
  std::size_t len;
  void (*release)(SeriesExport*);
  void* private_data;
};

struct CallerContext {
  uint64_t bitflags;  // bit 0: polars runs this call in parallel with others
};

}  // extern "C"

namespace quorvant::ufunc::polars {

constexpr int64_t kArrowFlagNullable = 2;

}  // namespace quorvant::ufunc::polars
