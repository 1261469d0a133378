// pyquorvant_ufunc._ufuncs: the ufuncs of the four tables, as module attributes under their own
// names (pickle finds a ufunc by its name there, which is how dask ships one to its workers),
// `tables`, the submodules' rows in order, each what its function is (describe_row: the formulas'
// tables of src/formulas/ as data), `slice_elements`, the least elements of a slice of the pool
// by function, and `max_threads`, the most threads it takes (pool.hpp), `int_bounds` and
// `does_not_fit`, the range of the core's int and the message of a value outside it
// (int_range.hpp), and `pair_fields`,
// the fields of a pair of results in a struct or a frame (pair_fields.hpp). The package
// around this module turns each ufunc into a `function` with pyquorvant's parameter names and
// defaults, and reads where a fallible loop failed through `elements_finished` and
// `failure_position`.
#define PY_ARRAY_UNIQUE_SYMBOL quorvant_ufunc_ARRAY_API
#define PY_UFUNC_UNIQUE_SYMBOL quorvant_ufunc_UFUNC_API
#include "ufunc.hpp"
#include "failure.hpp"
#include "function.hpp"
#include "int_range.hpp"
#include "pair_fields.hpp"
#include "pool.hpp"

#include "kernels/probe.hpp"
#include "kernels_report.hpp"
#include "polars/plugin.hpp"

#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>

#include <deque>
#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace qu = quorvant::ufunc;

namespace {

// The DType of a loop's type code (ufunc.hpp's Operand and Result make only these four); any
// other is a mistake in a table, reported as such rather than taken for float64.
PyArray_DTypeMeta* dtype_of(int type) {
  switch (type) {
    case NPY_DOUBLE:
      return &PyArray_DoubleDType;
    case NPY_BOOL:
      return &PyArray_BoolDType;
    case NPY_INT64:
      return &PyArray_Int64DType;
    case NPY_UINT64:
      return &PyArray_UInt64DType;
    default:
      PyErr_Format(PyExc_SystemError, "pyquorvant_ufunc: a loop of type code %d", type);
      return nullptr;
  }
}

// Every ufunc with the row it was made from, for the promoter.
std::vector<std::pair<PyObject*, const qu::Entry*>> made;

// numpy calls this when no loop has exactly the operands' types (float32, int32, a Python int,
// a float64 out= for a bool result, ...): it names the loop to cast them to. numpy then checks
// the casts under the call's casting rule ("same_kind" by default), which refuses complex
// numbers for a float64 operand and every float for the integer m.
int promote(PyObject* ufunc, PyArray_DTypeMeta* const op_dtypes[],
            PyArray_DTypeMeta* const signature[], PyArray_DTypeMeta* new_op_dtypes[]) {
  const qu::Entry* entry = nullptr;
  for (const auto& [made_ufunc, made_entry] : made) {
    if (made_ufunc == ufunc) {
      entry = made_entry;
    }
  }
  if (entry == nullptr) {
    PyErr_SetString(PyExc_SystemError, "pyquorvant_ufunc: promotion of an unknown ufunc");
    return -1;
  }
  // The uint64 loop for a uint64 m, so that no value above 2**63 is wrapped; else the first.
  // numpy has two DTypes of 64-bit unsigned integers: uint64 is unsigned long on LP64 systems,
  // and np.array([2**63]) is unsigned long long ("Q"). numpy casts either to int64 under
  // same_kind, wrapping 2**64 - 12 to -12, so both must take the uint64 loop.
  // make_ufunc has checked every type code of the loops.
  const qu::Loop* loop = &entry->loops.front();
  for (const qu::Loop& l : entry->loops) {
    for (int k = 0; k < entry->nin; ++k) {
      const bool unsigned64 =
          op_dtypes[k] == &PyArray_UInt64DType || op_dtypes[k] == &PyArray_ULongLongDType;
      if (l.types[k] == NPY_UINT64 && unsigned64) {
        loop = &l;
      }
    }
  }
  for (int i = 0; i < entry->nin + entry->nout; ++i) {
    PyArray_DTypeMeta* dtype = signature[i] != nullptr ? signature[i] : dtype_of(loop->types[i]);
    Py_INCREF(dtype);
    new_op_dtypes[i] = dtype;
  }
  return 0;
}

int add_promoter(PyObject* ufunc, int nargs) {
  PyObject* any = reinterpret_cast<PyObject*>(&PyArrayDescr_Type);
  PyObject* dtypes = PyTuple_New(nargs);
  if (dtypes == nullptr) {
    return -1;
  }
  for (int i = 0; i < nargs; ++i) {
    Py_INCREF(any);
    PyTuple_SET_ITEM(dtypes, i, any);
  }
  PyObject* promoter =
      PyCapsule_New(reinterpret_cast<void*>(&promote), "numpy._ufunc_promoter", nullptr);
  const int status = promoter == nullptr ? -1 : PyUFunc_AddPromoter(ufunc, dtypes, promoter);
  Py_XDECREF(promoter);
  Py_DECREF(dtypes);
  return status;
}

// The loops' type codes, which ufunc.types reads: a ufunc keeps a pointer to them for good.
std::deque<std::string> type_codes;

// What numpy's own ufuncs tell of themselves: their loops in ufunc.types ("dd->d", "ddld->d"),
// as polars reads them for a result's dtype, and a module and qualified name, as Ray and pickle
// look for. The loops are ArrayMethods, which numpy does not list; listed as legacy loops they
// must never be called as such, so the legacy type resolver that would reach for them is cleared
// (numpy then reports a missing loop as for a ufunc that lists none).
int describe(PyObject* ufunc, const qu::Entry& e) {
  std::string& codes = type_codes.emplace_back();
  for (const qu::Loop& l : e.loops) {
    for (int k = 0; k < e.nin + e.nout; ++k) {
      codes.push_back(static_cast<char>(l.types[k]));
    }
  }
  auto* u = reinterpret_cast<PyUFuncObject*>(ufunc);
  u->types = codes.data();
  u->ntypes = static_cast<int>(e.loops.size());
  u->type_resolver = nullptr;
  const std::pair<const char*, const char*> names[] = {{"__module__", "pyquorvant_ufunc._ufuncs"},
                                                       {"__qualname__", e.name}};
  for (const auto& [attribute, text] : names) {
    PyObject* value = PyUnicode_FromString(text);
    const int status = value == nullptr ? -1 : PyObject_SetAttrString(ufunc, attribute, value);
    Py_XDECREF(value);
    if (status < 0) {
      return -1;
    }
  }
  return 0;
}

PyObject* make_ufunc(const qu::Entry& e) {
  PyObject* ufunc = PyUFunc_FromFuncAndDataAndSignature(
      nullptr, nullptr, nullptr, 0, e.nin, e.nout, PyUFunc_None, e.name, nullptr, 0,
      e.signature.empty() ? nullptr : e.signature.c_str());
  if (ufunc == nullptr) {
    return nullptr;
  }
  for (const qu::Loop& l : e.loops) {
    PyArray_DTypeMeta* dtypes[qu::kMaxOperands];
    for (int k = 0; k < e.nin + e.nout; ++k) {
      dtypes[k] = dtype_of(l.types[k]);
      if (dtypes[k] == nullptr) {
        Py_DECREF(ufunc);
        return nullptr;
      }
    }
    PyType_Slot slots[] = {{NPY_METH_strided_loop, reinterpret_cast<void*>(l.strided)},
                           {0, nullptr}};
    // No flags: the loops need no Python API, so numpy releases the lock around them and checks
    // the floating-point status afterwards under the caller's errstate.
    PyArrayMethod_Spec spec{
        e.name, e.nin, e.nout, NPY_NO_CASTING, static_cast<NPY_ARRAYMETHOD_FLAGS>(0),
        dtypes, slots};
    if (PyUFunc_AddLoopFromSpec(ufunc, &spec) < 0) {
      Py_DECREF(ufunc);
      return nullptr;
    }
  }
  if (add_promoter(ufunc, e.nin + e.nout) < 0 || describe(ufunc, e) < 0) {
    Py_DECREF(ufunc);
    return nullptr;
  }
  made.emplace_back(ufunc, &e);
  qu::polars::add_row(e);
  return ufunc;
}

// A row of `tables`: (name, params, result, summary, can_fail), each parameter as (name, kind,
// default or None).
PyObject* describe_row(const qu::Entry& e) {
  PyObject* params = PyTuple_New(static_cast<Py_ssize_t>(e.params.size()));
  if (params == nullptr) {
    return nullptr;
  }
  Py_ssize_t k = 0;
  for (const qu::Parameter& p : e.params) {
    PyObject* fallback =
        p.default_value ? PyFloat_FromDouble(*p.default_value) : Py_NewRef(Py_None);
    PyObject* param =
        fallback == nullptr ? nullptr : Py_BuildValue("(ssN)", p.name, p.kind, fallback);
    if (param == nullptr) {
      Py_DECREF(params);
      return nullptr;
    }
    PyTuple_SET_ITEM(params, k++, param);
  }
  return Py_BuildValue("(sNssO)", e.name, params, e.result, e.summary,
                       e.can_fail ? Py_True : Py_False);
}

// The rows of one table as ufuncs of the module, and as describe_row's rows in
// tables[submodule]; their least elements a slice in slice_elements, unless it is null (the
// partials, which the documented slices do not list).
int add_table(PyObject* module, PyObject* tables, PyObject* slice_elements, const char* submodule,
              const qu::Table& table) {
  PyObject* rows = PyTuple_New(static_cast<Py_ssize_t>(table.size()));
  if (rows == nullptr) {
    return -1;
  }
  Py_ssize_t i = 0;
  for (const qu::Entry& e : table) {
    PyObject* ufunc = make_ufunc(e);
    PyObject* row = ufunc == nullptr ? nullptr : describe_row(e);
    PyObject* least = row == nullptr ? nullptr : PyLong_FromSsize_t(qu::pool::kSliceWork / e.cost);
    if (least == nullptr ||
        (slice_elements != nullptr && PyDict_SetItemString(slice_elements, e.name, least) < 0) ||
        PyModule_AddObjectRef(module, e.name, ufunc) < 0) {
      Py_XDECREF(least);
      Py_XDECREF(row);
      Py_XDECREF(ufunc);
      Py_DECREF(rows);
      return -1;
    }
    Py_DECREF(least);
    Py_DECREF(ufunc);
    PyTuple_SET_ITEM(rows, i++, row);
  }
  const int status = PyDict_SetItemString(tables, submodule, rows);
  Py_DECREF(rows);
  return status;
}

// The message of an m refused by numpy before any loop runs, for the published functions.
PyObject* does_not_fit(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs != 2 || !PyUnicode_Check(args[0])) {
    PyErr_SetString(PyExc_TypeError, "does_not_fit(name, value) takes a str and a value");
    return nullptr;
  }
  Py_ssize_t size = 0;
  const char* name = PyUnicode_AsUTF8AndSize(args[0], &size);
  PyObject* value = name == nullptr ? nullptr : PyObject_Str(args[1]);
  if (value == nullptr) {
    return nullptr;
  }
  Py_ssize_t value_size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(value, &value_size);
  PyObject* message = nullptr;
  if (text != nullptr) {
    const std::string joined = qu::does_not_fit({name, static_cast<std::size_t>(size)},
                                                {text, static_cast<std::size_t>(value_size)});
    message = PyUnicode_FromStringAndSize(joined.data(), static_cast<Py_ssize_t>(joined.size()));
  }
  Py_DECREF(value);
  return message;
}

PyMethodDef methods[] = {
    {"elements_finished", qu::elements_finished_of_thread, METH_NOARGS,
     "elements_finished() -> int\n\nThe elements (rows of a gufunc) that the fallible loops of "
     "this thread have finished without a failure."},
    {"failure_position", qu::failure_position, METH_O,
     "failure_position(exception) -> int | None\n\nelements_finished() at the element where a "
     "fallible loop of this thread last failed, if it raised this exception; else None."},
    {"does_not_fit", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(does_not_fit)),
     METH_FASTCALL,
     "does_not_fit(name, value) -> str\n\nThe message of an int parameter whose value does not fit "
     "in the 32 bits of the core's int."},
    {"kernels", quorvant::ufunc::kernels_report, METH_NOARGS,
     "kernels() -> dict: for exp, log and pow, (kernel, reason)."},
    {"get_num_threads", qu::pool::get_num_threads, METH_NOARGS,
     "get_num_threads() -> int: the threads a large loop call may use."},
    {"set_num_threads", qu::pool::set_num_threads, METH_O,
     "set_num_threads(k) -> int: sets the threads a large loop call may use; returns the last."},
    {nullptr, nullptr, 0, nullptr}};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "pyquorvant_ufunc._ufuncs",
    "The ufuncs behind pyquorvant_ufunc, one per formula of the quorvant core.",
    -1,
    methods,
    nullptr,
    nullptr,
    nullptr,
    nullptr};

}  // namespace

PyMODINIT_FUNC PyInit__ufuncs() {
  import_array();
  import_umath();
  quorvant::kernels::choose();  // before any loop runs
  if (qu::pool::start() < 0) {
    return nullptr;
  }
  PyObject* module = PyModule_Create(&module_def);
  if (module == nullptr) {
    return nullptr;
  }
  PyObject* tables = PyDict_New();
  PyObject* grad_tables = PyDict_New();
  PyObject* least = PyDict_New();
  PyObject* bounds = Py_BuildValue("(ii)", INT_MIN, INT_MAX);
  PyObject* pair_fields = Py_BuildValue("(ss)", qu::kPairFields[0], qu::kPairFields[1]);
  if (tables == nullptr || grad_tables == nullptr || least == nullptr || bounds == nullptr ||
      pair_fields == nullptr || add_table(module, tables, least, "equity", qu::equity) < 0 ||
      add_table(module, tables, least, "options", qu::options) < 0 ||
      add_table(module, tables, least, "forwards", qu::forwards) < 0 ||
      add_table(module, tables, least, "rates", qu::rates) < 0 ||
      add_table(module, grad_tables, nullptr, "equity", qu::grad_equity) < 0 ||
      add_table(module, grad_tables, nullptr, "options", qu::grad_options) < 0 ||
      add_table(module, grad_tables, nullptr, "forwards", qu::grad_forwards) < 0 ||
      add_table(module, grad_tables, nullptr, "rates", qu::grad_rates) < 0 ||
      qu::add_function_type(module) < 0 || PyModule_AddObjectRef(module, "tables", tables) < 0 ||
      PyModule_AddObjectRef(module, "grad_tables", grad_tables) < 0 ||
      PyModule_AddObjectRef(module, "slice_elements", least) < 0 ||
      PyModule_AddIntConstant(module, "max_threads", qu::pool::kMaxThreads) < 0 ||
      PyModule_AddObjectRef(module, "int_bounds", bounds) < 0 ||
      PyModule_AddObjectRef(module, "pair_fields", pair_fields) < 0) {
    Py_XDECREF(tables);
    Py_XDECREF(grad_tables);
    Py_XDECREF(least);
    Py_XDECREF(bounds);
    Py_XDECREF(pair_fields);
    Py_DECREF(module);
    return nullptr;
  }
  Py_DECREF(tables);
  Py_DECREF(grad_tables);
  Py_DECREF(least);
  Py_DECREF(bounds);
  Py_DECREF(pair_fields);
  return module;
}
