// The element-wise functions as a polars expression plugin. polars calls these in its own threads
// with Arrow columns, and no Python runs: each call walks its columns in blocks, converts what is
// not of the loop's type as numpy's casts would, and runs the row's own strided loop, the one
// numpy calls, so the bits are the ufunc's.
//
// Three exported functions, one per kind of result (polars asks a function for its result's type
// before it sees any value): float64, bool and pair (a struct of the fields kPairFields). The
// last argument of each is a UInt32 literal named after the function's signature,
// "market_cap(shares_outstanding, price)": the row is found by the function's name (add_row), so
// no number has to match the module's order of registration, and the messages name the
// parameters; the literal comes last so that polars names the result after the first argument,
// as its own expressions do. A column of one row is broadcast. A column that holds
// no numbers (text, dates, the codes of a Categorical, an extension type's storage) is refused by
// its parameter's name and its type, before any row is read. An element that is null in any
// column is null in the result, and is computed only where nothing of it can be seen: a block is
// computed whole, the values under its nulls included (no floating-point flag of polars' threads
// reaches anyone), and if the loop fails there, again on its present elements alone, so that a
// missing element never fails a check. A failed check fails the call with the loop's message and
// the failing element's index in the batch, which polars raises as a ComputeError: the loop's
// failure is captured on polars' thread, as failure.hpp has it, without the interpreter.
#include "polars/plugin.hpp"

#include "polars/arrow.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace quorvant::ufunc::polars {
namespace {

std::vector<const Entry*>& rows() {
  static std::vector<const Entry*> made;
  return made;
}

thread_local std::string last_error;

// Thrown for a call polars must fail; the message is polars' to show.
struct Refused {
  std::string message;
};

constexpr int64_t kBlock = 2048;  // elements per loop call: the scratch of a block stays in L1/L2

// What a column holds, from its Arrow format.
enum class Kind {
  kFloat64,
  kFloat32,
  kFloat16,
  kBool,
  kInt8,
  kInt16,
  kInt32,
  kInt64,
  kUInt8,
  kUInt16,
  kUInt32,
  kUInt64,
  kNull,
  kOther
};

// The key and value pairs of a field's metadata, laid out as the Arrow C data interface lays them:
// an int32 count of pairs, then each key and each value as an int32 length and its bytes.
std::vector<std::pair<std::string, std::string>> metadata(const ArrowSchema& field) {
  std::vector<std::pair<std::string, std::string>> pairs;
  const char* at = field.metadata;
  if (at == nullptr) {
    return pairs;
  }
  const auto int32 = [&at] {
    int32_t v;
    std::memcpy(&v, at, sizeof v);
    at += sizeof v;
    return static_cast<std::size_t>(v);
  };
  const auto text = [&] {
    const std::size_t length = int32();
    std::string t(at, length);
    at += length;
    return t;
  };
  for (std::size_t n = int32(); n > 0; --n) {
    std::string key = text();
    pairs.emplace_back(std::move(key), text());
  }
  return pairs;
}

constexpr const char* kExtensionName = "ARROW:extension:name";

// A dictionary-encoded column (polars' Categorical and Enum) holds codes in the format's place,
// and an extension type's storage is not its values' meaning (polars' own arithmetic refuses
// both): neither is a number, whatever the format says.
Kind kind_of(const ArrowSchema& field) {
  const char* format = field.format;
  if (format == nullptr || format[0] == '\0' || format[1] != '\0' || field.dictionary != nullptr) {
    return Kind::kOther;
  }
  for (const auto& pair : metadata(field)) {
    if (pair.first == kExtensionName) {
      return Kind::kOther;
    }
  }
  switch (format[0]) {
    case 'g':
      return Kind::kFloat64;
    case 'f':
      return Kind::kFloat32;
    case 'e':
      return Kind::kFloat16;
    case 'b':
      return Kind::kBool;
    case 'c':
      return Kind::kInt8;
    case 's':
      return Kind::kInt16;
    case 'i':
      return Kind::kInt32;
    case 'l':
      return Kind::kInt64;
    case 'C':
      return Kind::kUInt8;
    case 'S':
      return Kind::kUInt16;
    case 'I':
      return Kind::kUInt32;
    case 'L':
      return Kind::kUInt64;
    case 'n':
      return Kind::kNull;
    default:
      return Kind::kOther;
  }
}

const char* polars_name(Kind kind) {
  static const char* const names[] = {"Float64", "Float32", "Float16", "Boolean", "Int8",
                                      "Int16",   "Int32",   "Int64",   "UInt8",   "UInt16",
                                      "UInt32",  "UInt64",  "Null"};
  return names[static_cast<int>(kind)];
}

// The polars name of a type the plugin refuses, from the way polars exports it.
std::string type_name(const ArrowSchema& field) {
  for (const auto& [key, value] : metadata(field)) {
    if (key == kExtensionName) {
      return "Extension '" + value + "'";
    }
    if (key.rfind("_PL_ENUM", 0) == 0) {
      return "Enum";
    }
    if (key.rfind("_PL_CATEGORICAL", 0) == 0) {
      return "Categorical";
    }
  }
  if (field.dictionary != nullptr) {
    return "dictionary-encoded";
  }
  static const std::pair<const char*, const char*> prefixes[] = {
      {"vu", "String"},      {"u", "String"},           {"U", "String"},
      {"vz", "Binary"},      {"z", "Binary"},           {"Z", "Binary"},
      {"_pli128", "Int128"}, {"_plu128", "UInt128"},    {"d:", "Decimal"},
      {"td", "Date"},        {"ts", "Datetime"},        {"tD", "Duration"},
      {"tt", "Time"},        {"+w:", "Array"},          {"+l", "List"},
      {"+L", "List"},        {"+vl", "List"},           {"+vL", "List"},
      {"+s", "Struct"},      {"+r", "run-end encoded"}, {"w:", "fixed-size binary"}};
  const std::string format = field.format == nullptr ? "" : field.format;
  for (const auto& [prefix, name] : prefixes) {
    if (format.rfind(prefix, 0) == 0) {
      return name;
    }
  }
  return "Arrow format '" + format + "'";
}

// The names _polars gives the last argument, the UInt32 literal: the function and its
// parameters, "market_cap(shares_outstanding, price)"; empty where the name is another.
struct Names {
  std::string function;
  std::vector<std::string> parameters;
};

Names names_of(const ArrowSchema& literal) {
  Names names;
  const std::string text = literal.name == nullptr ? "" : literal.name;
  const std::size_t open = text.find('(');
  if (open == std::string::npos || text.empty() || text.back() != ')') {
    return names;
  }
  names.function = text.substr(0, open);
  for (std::size_t at = open + 1; at < text.size();) {
    std::size_t end = text.find(", ", at);
    end = end == std::string::npos ? text.size() - 1 : end;
    names.parameters.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return names;
}

// The refusal of a column that holds no numbers, in the words of the array module's own.
std::string not_a_number(const Names& names, std::size_t k, const ArrowSchema& field) {
  std::string text = names.function.empty() ? "" : names.function + ": ";
  text += "input " + std::to_string(k);
  if (k < names.parameters.size()) {
    text += " (" + names.parameters[k] + ")";
  }
  return text + " of type " + type_name(field) + " is not a number";
}

bool is_float(Kind k) { return k == Kind::kFloat64 || k == Kind::kFloat32 || k == Kind::kFloat16; }

// A half-precision value widened to double, with the bits of numpy's own cast (npy_half.c's
// npy_halfbits_to_doublebits): exact, and a NaN keeps its payload and its signalling bit.
double half_to_double(uint16_t h) {
  const uint64_t sign = static_cast<uint64_t>(h & 0x8000u) << 48;
  uint32_t exponent = h & 0x7c00u;
  uint64_t bits;
  if (exponent == 0) {
    uint32_t significand = h & 0x03ffu;
    if (significand == 0) {
      bits = sign;
    } else {
      significand <<= 1;
      while ((significand & 0x0400u) == 0) {
        significand <<= 1;
        ++exponent;
      }
      bits = sign + (static_cast<uint64_t>(1023 - 15 - exponent) << 52) +
             (static_cast<uint64_t>(significand & 0x03ffu) << 42);
    }
  } else if (exponent == 0x7c00u) {
    bits = sign + 0x7ff0000000000000ULL + (static_cast<uint64_t>(h & 0x03ffu) << 42);
  } else {
    bits = sign + ((static_cast<uint64_t>(h & 0x7fffu) + 0xfc000u) << 42);
  }
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

bool bit(const void* bitmap, int64_t i) {
  return (static_cast<const uint8_t*>(bitmap)[i >> 3] >> (i & 7)) & 1;
}

// bits [done, done + count) &= source's [start, start + count), a byte at a time where it can;
// whether every source bit was set.
bool and_bits(uint8_t* bits, int64_t done, const uint8_t* source, int64_t start, int64_t count) {
  uint8_t all = 0xFF;
  const auto one = [&](int64_t j) {
    if (!bit(source, start + j)) {
      bits[(done + j) >> 3] &= static_cast<uint8_t>(~(1u << ((done + j) & 7)));
      all = 0;
    }
  };
  int64_t j = 0;
  for (; j < count && ((done + j) & 7) != 0; ++j) {
    one(j);
  }
  for (; j + 8 <= count; j += 8) {
    const int64_t from = start + j;
    const int r = static_cast<int>(from & 7);
    const uint8_t* q = source + (from >> 3);
    const auto v = r == 0 ? q[0] : static_cast<uint8_t>((q[0] >> r) | (q[1] << (8 - r)));
    bits[(done + j) >> 3] &= v;
    all &= v;
  }
  for (; j < count; ++j) {
    one(j);
  }
  return all == 0xFF;
}

// Elements [start, start + count) of a chunk's values as To, the casts numpy makes under
// same_kind (every integer and bool to float64; for the integer m, integers and bool to int64,
// or uint64 from a UInt64 column).
template <class To>
void convert(Kind kind, const void* values, int64_t start, int64_t count, To* out) {
  const auto copy = [&](auto* typed) {
    for (int64_t j = 0; j < count; ++j) {
      out[j] = static_cast<To>(typed[start + j]);
    }
  };
  switch (kind) {
    case Kind::kFloat64:
      copy(static_cast<const double*>(values));
      break;
    case Kind::kFloat32:
      copy(static_cast<const float*>(values));
      break;
    case Kind::kFloat16:
      for (int64_t j = 0; j < count; ++j) {
        out[j] = static_cast<To>(half_to_double(static_cast<const uint16_t*>(values)[start + j]));
      }
      break;
    case Kind::kInt8:
      copy(static_cast<const int8_t*>(values));
      break;
    case Kind::kInt16:
      copy(static_cast<const int16_t*>(values));
      break;
    case Kind::kInt32:
      copy(static_cast<const int32_t*>(values));
      break;
    case Kind::kInt64:
      copy(static_cast<const int64_t*>(values));
      break;
    case Kind::kUInt8:
      copy(static_cast<const uint8_t*>(values));
      break;
    case Kind::kUInt16:
      copy(static_cast<const uint16_t*>(values));
      break;
    case Kind::kUInt32:
      copy(static_cast<const uint32_t*>(values));
      break;
    case Kind::kUInt64:
      copy(static_cast<const uint64_t*>(values));
      break;
    case Kind::kBool:
      for (int64_t j = 0; j < count; ++j) {
        out[j] = static_cast<To>(bit(values, start + j) ? 1 : 0);
      }
      break;
    case Kind::kNull:
    case Kind::kOther:
      std::fill(out, out + count, To{});
      break;
  }
}

// One argument of the loop: a column read block by block, across its chunks, whose boundaries
// differ from column to column.
class Column {
 public:
  Column(const SeriesExport& series, int type) : series_(series), type_(type) {
    kind_ = kind_of(*series.field);
    for (std::size_t c = 0; c < series.len; ++c) {
      length_ += series.arrays[c]->length;
    }
  }

  int64_t length() const { return length_; }
  Kind kind() const { return kind_; }

  // The next count elements as the loop's type: a pointer into the chunk where they are already
  // that and in one chunk, else into scratch; the bitmap valid is ANDed with their validity, and
  // any_null set if one is null.
  const char* next(int64_t count, char* scratch, uint8_t* valid, bool& any_null) {
    const char* direct = nullptr;
    int64_t done = 0;
    while (done < count) {
      const ArrowArray* a = series_.arrays[chunk_];
      const int64_t piece = std::min(count - done, a->length - at_);
      if (piece == 0) {
        ++chunk_;
        at_ = 0;
        continue;
      }
      const int64_t start = a->offset + at_;
      if (kind_ == Kind::kNull) {
        for (int64_t j = 0; j < piece; ++j) {
          valid[(done + j) >> 3] &= static_cast<uint8_t>(~(1u << ((done + j) & 7)));
        }
        any_null = true;
      } else if (a->null_count != 0 && a->buffers[0] != nullptr) {
        const bool all =
            and_bits(valid, done, static_cast<const uint8_t*>(a->buffers[0]), start, piece);
        any_null = any_null || !all;
      }
      const void* values = kind_ == Kind::kNull ? nullptr : a->buffers[1];
      if (piece == count && native()) {
        direct = static_cast<const char*>(values) + start * 8;
      } else if (type_ == NPY_DOUBLE) {
        convert(kind_, values, start, piece, reinterpret_cast<double*>(scratch) + done);
      } else if (type_ == NPY_UINT64) {
        convert(kind_, values, start, piece, reinterpret_cast<uint64_t*>(scratch) + done);
      } else {
        convert(kind_, values, start, piece, reinterpret_cast<int64_t*>(scratch) + done);
      }
      done += piece;
      at_ += piece;
    }
    return direct != nullptr ? direct : scratch;
  }

 private:
  bool native() const {
    return (type_ == NPY_DOUBLE && kind_ == Kind::kFloat64) ||
           (type_ == NPY_INT64 && kind_ == Kind::kInt64) ||
           (type_ == NPY_UINT64 && kind_ == Kind::kUInt64);
  }

  const SeriesExport& series_;
  int type_;
  Kind kind_;
  int64_t length_ = 0;
  std::size_t chunk_ = 0;
  int64_t at_ = 0;
};

// polars' own allocator, which it hands plugins in a capsule: results built in its memory reuse
// what polars has freed, where fresh pages of the C library's would fault in one by one (half the
// cost of a multiply). Looked up once, under the interpreter lock; the C library's if polars has
// none.
struct Allocator {
  void* (*alloc)(std::size_t size, std::size_t align);
  void (*dealloc)(void* p, std::size_t size, std::size_t align);
  void* (*alloc_zeroed)(std::size_t size, std::size_t align);
  void* (*realloc)(void* p, std::size_t size, std::size_t align, std::size_t new_size);
};

void* c_alloc(std::size_t size, std::size_t align) { return std::aligned_alloc(align, size); }
void c_dealloc(void* p, std::size_t /*size*/, std::size_t /*align*/) { std::free(p); }

Allocator look_up_allocator() {
  Allocator chosen{c_alloc, c_dealloc, nullptr, nullptr};
  const PyGILState_STATE state = PyGILState_Ensure();
  PyObject* runtime = PyImport_ImportModule("polars._plr");
  PyObject* capsule = runtime == nullptr ? nullptr : PyObject_GetAttrString(runtime, "_allocator");
  const auto* given = capsule == nullptr ? nullptr
                                         : static_cast<const Allocator*>(PyCapsule_GetPointer(
                                               capsule, "polars.polars._allocator"));
  if (given != nullptr) {
    chosen = *given;
  }
  PyErr_Clear();
  Py_XDECREF(capsule);
  Py_XDECREF(runtime);
  PyGILState_Release(state);
  return chosen;
}

// The lookup takes the interpreter lock with no lock of ours held, where a function-local static
// would hold its guard while it waits (failure.hpp's rule): threads that race to the first call
// each look it up, and the first to finish is kept.
const Allocator& allocator() {
  static std::atomic<const Allocator*> found{nullptr};
  const Allocator* known = found.load(std::memory_order_acquire);
  if (known != nullptr) {
    return *known;
  }
  const auto* mine = new Allocator(look_up_allocator());
  if (!found.compare_exchange_strong(known, mine, std::memory_order_acq_rel,
                                     std::memory_order_acquire)) {
    delete mine;
    return *known;
  }
  return *mine;
}

constexpr std::size_t kAlign = 64;

struct Allocation {
  void* p;
  std::size_t size;
};

// Memory polars takes over: the buffers of an array and the array's children.
struct OwnedArray {
  std::vector<Allocation> allocations;
  const void* buffers[2] = {nullptr, nullptr};
  ArrowArray children[2];
  ArrowArray* child_pointers[2] = {&children[0], &children[1]};
  const void* child_buffers[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};
};

void release_child(ArrowArray* array) { array->release = nullptr; }

void release_array(ArrowArray* array) {
  auto* owned = static_cast<OwnedArray*>(array->private_data);
  for (int64_t c = 0; c < array->n_children; ++c) {
    if (array->children[c]->release != nullptr) {
      array->children[c]->release(array->children[c]);
    }
  }
  for (const Allocation& a : owned->allocations) {
    allocator().dealloc(a.p, a.size, kAlign);
  }
  delete owned;
  array->release = nullptr;
}

struct OwnedSchema {
  std::string name;
  ArrowSchema children[2];
  ArrowSchema* child_pointers[2] = {&children[0], &children[1]};
};

void release_child_schema(ArrowSchema* schema) { schema->release = nullptr; }

void release_schema(ArrowSchema* schema) {
  delete static_cast<OwnedSchema*>(schema->private_data);
  schema->release = nullptr;
}

// The field of a result: Float64, Boolean, or a Struct of two Float64 fields, kPairFields.
void make_field(ArrowSchema* out, int nout, bool boolean, const char* name) {
  auto* owned = new OwnedSchema{name ? name : "", {}};
  const auto plain = [](ArrowSchema* s, const char* format, const char* field_name, void* owner,
                        void (*release)(ArrowSchema*)) {
    *s = ArrowSchema{format,  field_name, nullptr, kArrowFlagNullable, 0, nullptr,
                     nullptr, release,    owner};
  };
  if (nout == 2) {
    plain(&owned->children[0], "g", kPairFields[0], owned, release_child_schema);
    plain(&owned->children[1], "g", kPairFields[1], owned, release_child_schema);
    plain(out, "+s", owned->name.c_str(), owned, release_schema);
    out->n_children = 2;
    out->children = owned->child_pointers;
  } else {
    plain(out, boolean ? "b" : "g", owned->name.c_str(), owned, release_schema);
  }
}

void* allocate(OwnedArray& owned, int64_t bytes) {
  const auto size = static_cast<std::size_t>((bytes + 63) / 64 * 64 + 64);
  owned.allocations.reserve(3);
  void* p = allocator().alloc(size, kAlign);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  owned.allocations.push_back({p, size});
  return p;
}

// The result being built, and the container polars releases after it has taken the array.
struct Export {
  ArrowSchema field;
  ArrowArray array;
  ArrowArray* arrays[1] = {&array};
};

void release_export(SeriesExport* e) {
  auto* exported = static_cast<Export*>(e->private_data);
  if (exported->field.release != nullptr) {
    exported->field.release(&exported->field);
  }
  delete exported;
  e->release = nullptr;
}

// The inputs are the plugin's: their chunks are released here, then each container.
void release_inputs(const SeriesExport* inputs, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    auto& input = const_cast<SeriesExport&>(inputs[i]);
    for (std::size_t c = 0; c < input.len; ++c) {
      if (input.arrays[c]->release != nullptr) {
        input.arrays[c]->release(input.arrays[c]);
      }
    }
    if (input.release != nullptr) {
      input.release(&input);
    }
  }
}

// A loop call over a block, its failure captured (failure.hpp): polars' threads never take the
// interpreter lock for it.
int run_block(const Loop& loop, char* const* data, const npy_intp* dims, const npy_intp* steps,
              CapturedFailure& failure) {
  const Capture capture(failure);
  return loop.strided(nullptr, data, dims, steps, nullptr);
}

// The present elements of a block gathered into scratch (each input's second half), for a loop
// call that sees no missing element: their count, and their places in kept.
npy_intp gather(int nin, int64_t b, const uint8_t* valid, npy_intp* kept, char** data,
                npy_intp* steps, double* scratch) {
  npy_intp count = 0;
  for (int64_t i = 0; i < b; ++i) {
    kept[count] = i;
    count += bit(valid, i);
  }
  for (int k = 0; k < nin; ++k) {
    if (steps[k] == 0) {
      continue;
    }
    auto* to = reinterpret_cast<uint64_t*>(scratch + 2 * kBlock * k + kBlock);
    const auto* from = reinterpret_cast<const uint64_t*>(data[k]);
    for (npy_intp i = 0; i < count; ++i) {
      to[i] = from[kept[i]];
    }
    data[k] = reinterpret_cast<char*>(to);
  }
  return count;
}

// The row a call names by the literal's name (Names), checked against what the exported function
// computes.
const Entry& row_named(const SeriesExport& literal, const Names& names) {
  if (kind_of(*literal.field) != Kind::kUInt32 || names.function.empty()) {
    throw Refused{"the last argument must be a UInt32 literal naming the function"};
  }
  for (const Entry* row : rows()) {
    if (names.function == row->name) {
      return *row;
    }
  }
  throw Refused{"no function named " + names.function};
}

// Matching: the row the call names, if the exported function called computes what it does.
const Entry& matching_row(const SeriesExport* inputs, std::size_t n_inputs, const Names& names,
                          int nout, bool boolean) {
  const Entry& row = row_named(inputs[n_inputs - 1], names);
  const bool row_boolean = row.loops[0].types[row.nin] == NPY_BOOL;
  if (!row.signature.empty() || row.nout != nout || row_boolean != boolean ||
      static_cast<std::size_t>(row.nin) + 1 != n_inputs) {
    throw Refused{std::string("the call does not match the function ") + row.name};
  }
  return row;
}

// The loop: the uint64 one for a UInt64 m, as numpy picks it, so that no value is wrapped on its
// way; else the first.
const Loop& loop_for(const Entry& row, const SeriesExport* inputs) {
  const Loop* loop = &row.loops[0];
  for (const Loop& l : row.loops) {
    for (int k = 0; k < row.nin; ++k) {
      if (l.types[k] == NPY_UINT64 && kind_of(*inputs[k].field) == Kind::kUInt64) {
        loop = &l;
      }
    }
  }
  return *loop;
}

// The columns, refused as numpy would refuse them (no numbers, a float for m, lengths that do
// not broadcast) before any row is read; n is the batch's rows.
std::vector<Column> open_columns(const Entry& row, const Loop& loop, const SeriesExport* inputs,
                                 const Names& names, int64_t& n) {
  std::vector<Column> columns;
  columns.reserve(static_cast<std::size_t>(row.nin));
  n = -1;
  for (int k = 0; k < row.nin; ++k) {
    columns.emplace_back(inputs[k], loop.types[k]);
    const Column& c = columns.back();
    if (c.kind() == Kind::kOther) {
      throw Refused{not_a_number(names, static_cast<std::size_t>(k), *inputs[k].field)};
    }
    if (loop.types[k] != NPY_DOUBLE && is_float(c.kind())) {
      throw Refused{std::string("Cannot cast ufunc '") + row.name + "' input " + std::to_string(k) +
                    " from " + polars_name(c.kind()) + " to int64 with casting rule 'same_kind'"};
    }
    if (c.length() != 1) {
      if (n >= 0 && n != c.length()) {
        throw Refused{std::string(row.name) + ": columns of " + std::to_string(n) + " and " +
                      std::to_string(c.length()) + " rows"};
      }
      n = c.length();
    }
  }
  n = n < 0 ? 1 : n;
  return columns;
}

// Computing: the result of a call over its n rows, block by block, into buffers that polars
// takes over (owned).
class Computation {
 public:
  Computation(const Entry& row, const Loop& loop, std::vector<Column>& columns, int64_t n, int nout,
              bool boolean, OwnedArray& owned)
      : row_(row),
        loop_(loop),
        columns_(columns),
        n_(n),
        nout_(nout),
        boolean_(boolean),
        in_scratch_(static_cast<std::size_t>(row.nin) * 2 * kBlock),
        out_scratch_(static_cast<std::size_t>(nout) * kBlock),
        kept_(kBlock),
        single_(static_cast<std::size_t>(row.nin), nullptr) {
    read_broadcast_columns();
    allocate_results(owned);
  }

  // Every block; then the nulls, all rows where a broadcast column is null.
  void run() {
    for (int64_t s = 0; s < n_ && !single_null_; s += kBlock) {
      null_count_ += block(s, std::min(kBlock, n_ - s));
    }
    if (single_null_) {
      null_count_ = n_;
      for (int j = 0; j < nout_ && !boolean_; ++j) {
        std::memset(results_[j], 0, static_cast<std::size_t>(n_ * 8));
      }
    }
  }

  // The result as an Arrow array: its buffers, or for a pair two children of one validity.
  void export_into(ArrowArray& array, OwnedArray& owned) const {
    const void* bitmap = null_count_ == 0 ? nullptr : validity_;
    if (nout_ == 2) {
      array.n_buffers = 1;
      array.n_children = 2;
      array.children = owned.child_pointers;
      for (int j = 0; j < 2; ++j) {
        owned.child_buffers[j][0] = bitmap;
        owned.child_buffers[j][1] = results_[j];
        owned.children[j] =
            ArrowArray{n_,      null_count_,   0,     2, 0, owned.child_buffers[j], nullptr,
                       nullptr, release_child, &owned};
      }
    } else {
      owned.buffers[0] = bitmap;
      owned.buffers[1] = results_[0];
      array.null_count = null_count_;
    }
  }

 private:
  // How many elements of a block the loop computed, and whether those were its present ones
  // alone (gathered, their places in kept_).
  struct Computed {
    npy_intp count;
    bool gathered;
  };

  // The broadcast columns, read once.
  void read_broadcast_columns() {
    for (int k = 0; k < row_.nin; ++k) {
      if (columns_[k].length() == 1 && n_ != 1) {
        uint8_t v = 1;
        single_[k] = columns_[k].next(1, scratch_of(k), &v, single_null_);
      }
    }
  }

  void allocate_results(OwnedArray& owned) {
    for (int j = 0; j < nout_; ++j) {
      results_[j] = static_cast<char*>(allocate(owned, boolean_ ? (n_ + 7) / 8 : n_ * 8));
    }
    if (boolean_) {
      result_bits_ = reinterpret_cast<uint8_t*>(results_[0]);
      std::memset(result_bits_, 0, static_cast<std::size_t>((n_ + 7) / 8));
    }
    validity_ = static_cast<uint8_t*>(allocate(owned, (n_ + 7) / 8));
    std::memset(validity_, 0, static_cast<std::size_t>((n_ + 7) / 8));
  }

  char* scratch_of(int k) { return reinterpret_cast<char*>(&in_scratch_[2 * kBlock * k]); }

  // The b rows from row s: read, computed and stored; returns how many of them are null.
  int64_t block(int64_t s, int64_t b) {
    // The block's validity, built in place in the result's: s is a multiple of 8.
    uint8_t* valid = validity_ + s / 8;
    std::memset(valid, 0xFF, static_cast<std::size_t>((b + 7) / 8));
    bool any_null = false;
    char* data[kMaxOperands];
    npy_intp steps[kMaxOperands];
    for (int k = 0; k < row_.nin; ++k) {
      if (single_[k] != nullptr) {
        data[k] = const_cast<char*>(single_[k]);
        steps[k] = 0;
      } else {
        data[k] = const_cast<char*>(columns_[k].next(b, scratch_of(k), valid, any_null));
        steps[k] = 8;
      }
    }
    for (int j = 0; j < nout_; ++j) {
      data[row_.nin + j] =
          boolean_ ? reinterpret_cast<char*>(out_scratch_.data()) : results_[j] + s * 8;
      steps[row_.nin + j] = boolean_ ? 1 : 8;
    }
    const Computed done = compute(s, b, valid, any_null, data, steps);
    store(s, b, done, data);
    return any_null ? b - present(valid, b) : 0;
  }

  // First every element at once, the values under the nulls included, where that cannot be
  // seen: in polars' threads no floating-point flag reaches numpy's warnings, and a call that
  // fails anywhere is done again on the present elements alone, so that a missing element fails
  // no check. One call over the block is about twice as fast as gathering.
  Computed compute(int64_t s, int64_t b, const uint8_t* valid, bool any_null, char** data,
                   npy_intp* steps) {
    npy_intp dims[1] = {b};
    CapturedFailure failure;
    if (run_block(loop_, data, dims, steps, failure) >= 0) {
      return {b, false};
    }
    if (!any_null) {
      refuse(failure, s, {b, false});
    }
    const Computed present_rows{
        gather(row_.nin, b, valid, kept_.data(), data, steps, in_scratch_.data()), true};
    for (int j = 0; j < nout_; ++j) {
      data[row_.nin + j] = reinterpret_cast<char*>(&out_scratch_[j * kBlock]);
    }
    dims[0] = present_rows.count;
    if (present_rows.count > 0 && run_block(loop_, data, dims, steps, failure) < 0) {
      refuse(failure, s, present_rows);
    }
    return present_rows;
  }

  // A failed check: the loop's message and the failing row's index in the batch.
  [[noreturn]] void refuse(const CapturedFailure& failure, int64_t s, Computed done) const {
    if (failure.type == nullptr) {
      throw std::bad_alloc();
    }
    std::string message = failure.message;
    const npy_intp index = failure.position;
    if (index >= 0 && index < done.count) {
      const int64_t at = s + (done.gathered ? kept_[index] : index);
      message += " (first at index (" + std::to_string(at) + ",) of a batch of " +
                 std::to_string(n_) + " rows cut by polars)";
    }
    throw Refused{message};
  }

  // The results of the block's computed elements into the result's buffers, where the loop did
  // not write them there itself (bools, bits of the result; the present rows alone).
  void store(int64_t s, int64_t b, Computed done, char* const* data) {
    for (int j = 0; j < nout_; ++j) {
      const char* computed = data[row_.nin + j];
      if (boolean_) {
        for (npy_intp i = 0; i < done.count; ++i) {
          const int64_t at = s + (done.gathered ? kept_[i] : i);
          result_bits_[at >> 3] |= static_cast<uint8_t>((computed[i] != 0) << (at & 7));
        }
      } else if (done.gathered) {
        auto* to = reinterpret_cast<double*>(results_[j]) + s;
        std::fill(to, to + b, 0.0);
        const auto* from = reinterpret_cast<const double*>(computed);
        for (npy_intp i = 0; i < done.count; ++i) {
          to[kept_[i]] = from[i];
        }
      }
    }
  }

  static int64_t present(const uint8_t* valid, int64_t b) {
    int64_t count = 0;
    for (int64_t q = 0; q < b / 8; ++q) {
      count += __builtin_popcount(valid[q]);
    }
    for (int64_t i = b / 8 * 8; i < b; ++i) {
      count += bit(valid, i);
    }
    return count;
  }

  const Entry& row_;
  const Loop& loop_;
  std::vector<Column>& columns_;
  const int64_t n_;
  const int nout_;
  const bool boolean_;
  // Scratch of a block: each input's values (converted, then gathered), each output's values.
  std::vector<double> in_scratch_;
  std::vector<double> out_scratch_;
  std::vector<npy_intp> kept_;
  std::vector<const char*> single_;  // the broadcast columns' one value, or nullptr
  bool single_null_ = false;
  char* results_[2] = {nullptr, nullptr};
  uint8_t* result_bits_ = nullptr;
  uint8_t* validity_ = nullptr;
  int64_t null_count_ = 0;
};

void call(const SeriesExport* inputs, std::size_t n_inputs, SeriesExport* return_value, int nout,
          bool boolean) {
  const Names names = names_of(*inputs[n_inputs - 1].field);
  const Entry& row = matching_row(inputs, n_inputs, names, nout, boolean);
  const Loop& loop = loop_for(row, inputs);
  int64_t n = 0;
  std::vector<Column> columns = open_columns(row, loop, inputs, names, n);
  auto* exported = new Export{};
  OwnedArray* owned = new OwnedArray{};
  exported->array =
      ArrowArray{n, 0, 0, 2, 0, owned->buffers, nullptr, nullptr, release_array, owned};
  try {
    Computation computation(row, loop, columns, n, nout, boolean, *owned);
    computation.run();
    computation.export_into(exported->array, *owned);
    make_field(&exported->field, nout, boolean, inputs[0].field->name);
  } catch (...) {
    release_array(&exported->array);
    delete exported;
    throw;
  }
  *return_value = SeriesExport{&exported->field, exported->arrays, 1, release_export, exported};
}

// The guard of every exported function: a failure becomes polars' error, never an unwinding.
template <class F>
void guarded(F&& f) {
  try {
    f();
  } catch (const Refused& r) {
    last_error = r.message;
  } catch (const std::bad_alloc&) {
    last_error = "out of memory";
  } catch (const std::exception& e) {
    last_error = e.what();
  }
}

void field(const ArrowSchema* fields, std::size_t n, ArrowSchema* return_value, int nout,
           bool boolean) {
  guarded([&] {
    if (n < 2 || kind_of(fields[n - 1]) != Kind::kUInt32) {
      throw Refused{"the last argument must be a UInt32 literal naming the function"};
    }
    const Names names = names_of(fields[n - 1]);
    for (std::size_t k = 0; k + 1 < n; ++k) {
      if (kind_of(fields[k]) == Kind::kOther) {
        throw Refused{not_a_number(names, k, fields[k])};
      }
    }
    make_field(return_value, nout, boolean, fields[0].name);
  });
}

void run(const SeriesExport* inputs, std::size_t n, SeriesExport* return_value, int nout,
         bool boolean) {
  guarded([&] { call(inputs, n, return_value, nout, boolean); });
  release_inputs(inputs, n);
}

}  // namespace

void add_row(const Entry& row) { rows().push_back(&row); }

}  // namespace quorvant::ufunc::polars

namespace qp = quorvant::ufunc::polars;

// The exported names polars looks up in this module's file.
#define QUORVANT_PLUGIN(NAME, NOUT, BOOLEAN)                                                  \
  extern "C" __attribute__((visibility("default"))) void _polars_plugin_field_##NAME(         \
      const ArrowSchema* fields, std::size_t n, ArrowSchema* return_value,                    \
      const uint8_t* /*kwargs*/, std::size_t /*kwargs_len*/) {                                \
    qp::field(fields, n, return_value, NOUT, BOOLEAN);                                        \
  }                                                                                           \
  extern "C" __attribute__((visibility("default"))) void _polars_plugin_##NAME(               \
      const SeriesExport* inputs, std::size_t n, const uint8_t* /*kwargs*/,                   \
      std::size_t /*kwargs_len*/, SeriesExport* return_value, const CallerContext* /*ctx*/) { \
    qp::run(inputs, n, return_value, NOUT, BOOLEAN);                                          \
  }

QUORVANT_PLUGIN(float64, 1, false)
QUORVANT_PLUGIN(bool, 1, true)
QUORVANT_PLUGIN(pair, 2, false)

extern "C" __attribute__((visibility("default"))) uint32_t _polars_plugin_get_version() {
  return (0u << 16) | 1u;
}

extern "C" __attribute__((visibility("default"))) const char*
_polars_plugin_get_last_error_message() {
  return qp::last_error.c_str();
}
