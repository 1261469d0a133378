// pyquorvant_ufunc._ufuncs.function: the type of the published functions, a ufunc called with
// pyquorvant's parameter names and defaults. It binds the arguments in C, so that the ufunc runs
// straight from the caller's frame: numpy attributes its floating-point warnings to the frame
// that called it, and a Python wrapper would take the caller's place. Keywords other than the
// parameters (out=, where=, casting=, ...) go to the ufunc unchanged.
//
// A fallible function (a check of the core, or the range of m) names its result dtype, float64,
// unless the caller chose a dtype or signature: a library that finds the result type by a trial
// call instead would call on zeros (dask's elemwise does), where a check such as
// shares_outstanding > 0 fails, and would then decline the call. When it fails, `relocate` (a
// Python function) is given the exception, whether one of the loops raised it, and the
// arguments; it raises the error again with its position, or returns and the exception
// propagates unchanged, as the same object; or it returns the call's result, where the caller is
// a library's trial of the function on made-up values. `guard` sees the arguments first when the
// caller chose the loop (signature= or dtype=), where numpy's own casts could wrap an integer m.
// `adapt` sees them first when one is of a type outside `plain` (Python numbers, lists, tuples,
// numpy arrays and scalars): a column of a data library, which it computes through the
// function itself, or NotImplemented to leave the call to the ufunc and numpy's dispatch.
#include "function.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#define NPY_NO_DEPRECATED_API NPY_2_0_API_VERSION
#include <numpy/npy_common.h>

#include "failure.hpp"

namespace quorvant::ufunc {

namespace {

struct Function {
  PyObject_HEAD vectorcallfunc vectorcall;
  PyObject* ufunc;
  PyObject* names;     // tuple of str: the parameters, in order
  PyObject* defaults;  // tuple: the defaults of the last parameters
  PyObject* dtype;     // the dtype= a fallible function passes, or nullptr
  PyObject* relocate;  // or nullptr
  PyObject* guard;     // or nullptr
  PyObject* adapt;     // or nullptr
  PyObject* plain;     // a set of the argument types that never need adapt
  PyObject* dict;
};

PyObject* qualname(PyObject* self) {
  PyObject* name = PyObject_GetAttrString(self, "__qualname__");
  if (name == nullptr) {
    PyErr_Clear();
    name = PyUnicode_FromString("function");
  }
  return name;
}

// The messages Python gives for a def of the same parameters.
void too_many_positional(PyObject* self, Py_ssize_t count, Py_ssize_t required, Py_ssize_t given) {
  PyObject* name = qualname(self);
  if (name == nullptr) {
    return;
  }
  if (required == count) {
    PyErr_Format(PyExc_TypeError, "%U() takes %zd positional argument%s but %zd %s given", name,
                 count, count == 1 ? "" : "s", given, given == 1 ? "was" : "were");
  } else {
    PyErr_Format(PyExc_TypeError,
                 "%U() takes from %zd to %zd positional arguments but %zd %s given", name, required,
                 count, given, given == 1 ? "was" : "were");
  }
  Py_DECREF(name);
}

void missing(PyObject* self, const std::vector<PyObject*>& absent) {
  PyObject* name = qualname(self);
  if (name == nullptr) {
    return;
  }
  std::string list;
  const std::size_t n = absent.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char* text = PyUnicode_AsUTF8(absent[i]);
    if (text == nullptr) {
      Py_DECREF(name);
      return;
    }
    list += i == 0 ? "" : (n == 2 ? " and " : (i + 1 == n ? ", and " : ", "));
    list += std::string("'") + text + "'";
  }
  PyErr_Format(PyExc_TypeError, "%U() missing %zd required positional argument%s: %s", name,
               static_cast<Py_ssize_t>(n), n == 1 ? "" : "s", list.c_str());
  Py_DECREF(name);
}

Py_ssize_t parameter_index(const Function* f, PyObject* key) {
  const Py_ssize_t n = PyTuple_GET_SIZE(f->names);
  for (Py_ssize_t j = 0; j < n; ++j) {
    if (PyTuple_GET_ITEM(f->names, j) == key) {
      return j;
    }
  }
  for (Py_ssize_t j = 0; j < n; ++j) {
    if (PyUnicode_Compare(PyTuple_GET_ITEM(f->names, j), key) == 0) {
      return j;
    }
  }
  return -1;
}

PyObject* dtype_keyword() {
  static PyObject* const name = PyUnicode_InternFromString("dtype");
  return name;
}

bool names_loop(PyObject* key) {
  return PyUnicode_CompareWithASCIIString(key, "signature") == 0 ||
         PyUnicode_CompareWithASCIIString(key, "dtype") == 0;
}

// The arguments of one call as the ufunc takes them: the parameters in order (stack[0, count)),
// then the other keywords' values (stack[count, count + extras)), and those keywords' names. A
// call of a dozen arguments fits in the frame; only a longer one allocates. Each has room for one
// more keyword, the dtype= of a fallible function.
class Bound {
 public:
  // Room for the parameters and up to `keywords` other keywords.
  Bound(Py_ssize_t parameters, Py_ssize_t keywords) : count(parameters) {
    if (count + keywords + 1 > kInFrame) {
      heap_stack_.resize(static_cast<std::size_t>(count + keywords + 1));
      heap_names_.resize(static_cast<std::size_t>(keywords + 1));
      stack = heap_stack_.data();
      extra_names = heap_names_.data();
    }
  }
  Bound(const Bound&) = delete;
  Bound& operator=(const Bound&) = delete;

  // The other keywords replaced by `keywords` of them, the parameters kept.
  void replace_keywords(Py_ssize_t keywords) {
    std::vector<PyObject*> kept(stack, stack + count);
    kept.resize(static_cast<std::size_t>(count + keywords + 1));
    heap_stack_ = std::move(kept);
    heap_names_.resize(static_cast<std::size_t>(keywords + 1));
    stack = heap_stack_.data();
    extra_names = heap_names_.data();
    extras = 0;
  }

  void add_keyword(PyObject* key, PyObject* value) {
    stack[count + extras] = value;
    extra_names[extras++] = key;
  }

  const Py_ssize_t count;
  PyObject** stack = frame_stack_;
  PyObject** extra_names = frame_names_;
  Py_ssize_t extras = 0;
  bool chose_loop = false;  // signature= or dtype= among the other keywords
  bool gave_out = false;

 private:
  static constexpr Py_ssize_t kInFrame = 24;
  PyObject* frame_stack_[kInFrame];
  PyObject* frame_names_[kInFrame];
  std::vector<PyObject*> heap_stack_, heap_names_;
};

// The bound parameters as a tuple and the other keywords as a dict, for the Python helpers:
// helper(arguments, keywords), or helper(first, second, arguments, keywords).
PyObject* call_helper(PyObject* helper, PyObject* first, PyObject* second, const Bound& bound) {
  PyObject* arguments = PyTuple_New(bound.count);
  PyObject* keywords = PyDict_New();
  PyObject* result = nullptr;
  if (arguments != nullptr && keywords != nullptr) {
    for (Py_ssize_t j = 0; j < bound.count; ++j) {
      Py_INCREF(bound.stack[j]);
      PyTuple_SET_ITEM(arguments, j, bound.stack[j]);
    }
    bool ok = true;
    for (Py_ssize_t k = 0; k < bound.extras && ok; ++k) {
      ok = PyDict_SetItem(keywords, bound.extra_names[k], bound.stack[bound.count + k]) == 0;
    }
    if (ok) {
      result = first == nullptr ? PyObject_CallFunctionObjArgs(helper, arguments, keywords, nullptr)
                                : PyObject_CallFunctionObjArgs(helper, first, second, arguments,
                                                               keywords, nullptr);
    }
  }
  Py_XDECREF(arguments);
  Py_XDECREF(keywords);
  return result;
}

// Binding: the arguments given to the parameters, as Python binds them for a def of the same
// parameters, and its messages; false with a TypeError set.
bool bind(PyObject* self_object, PyObject* const* args, Py_ssize_t positional, PyObject* kwnames,
          Bound& bound) {
  auto* self = reinterpret_cast<Function*>(self_object);
  const Py_ssize_t count = bound.count;
  const Py_ssize_t required = count - PyTuple_GET_SIZE(self->defaults);
  const Py_ssize_t keyword_count = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  if (positional > count) {
    too_many_positional(self_object, count, required, positional);
    return false;
  }
  PyObject** stack = bound.stack;
  std::fill(stack, stack + count, nullptr);
  std::copy(args, args + positional, stack);
  for (Py_ssize_t k = 0; k < keyword_count; ++k) {
    PyObject* key = PyTuple_GET_ITEM(kwnames, k);
    PyObject* value = args[positional + k];
    const Py_ssize_t j = parameter_index(self, key);
    if (j < 0) {
      bound.add_keyword(key, value);
      bound.chose_loop = bound.chose_loop || names_loop(key);
      bound.gave_out = bound.gave_out || PyUnicode_CompareWithASCIIString(key, "out") == 0;
    } else if (stack[j] != nullptr) {
      PyObject* name = qualname(self_object);
      if (name != nullptr) {
        PyErr_Format(PyExc_TypeError, "%U() got multiple values for argument '%U'", name, key);
        Py_DECREF(name);
      }
      return false;
    } else {
      stack[j] = value;
    }
  }
  std::vector<PyObject*> absent;
  for (Py_ssize_t j = 0; j < count; ++j) {
    if (stack[j] == nullptr) {
      if (j >= required) {
        stack[j] = PyTuple_GET_ITEM(self->defaults, j - required);
      } else {
        absent.push_back(PyTuple_GET_ITEM(self->names, j));
      }
    }
  }
  if (!absent.empty()) {
    missing(self_object, absent);
    return false;
  }
  return true;
}

// Whether an argument is of a type outside `plain`, which adapt must see first: 1 or 0, or -1
// with an exception set.
int holds_a_column(const Function* self, const Bound& bound) {
  for (Py_ssize_t j = 0; j < bound.count; ++j) {
    PyObject* value = bound.stack[j];
    if (!(PyFloat_CheckExact(value) || PyLong_CheckExact(value) || PyBool_Check(value) ||
          PyList_CheckExact(value) || PyTuple_CheckExact(value))) {
      const int known = PySet_Contains(self->plain, reinterpret_cast<PyObject*>(Py_TYPE(value)));
      if (known != 1) {
        return known < 0 ? -1 : 1;
      }
    }
  }
  return 0;
}

// Guarding: where the caller chose the loop or passed out=, guard sees the arguments; it may give
// other keywords for the call (order="C" where out= aliases an input), and the dict it returns,
// left in `replaced`, holds them alive until the call is over. false with an exception set.
bool guard(const Function* self, Bound& bound, PyObject*& replaced) {
  replaced = nullptr;
  if (self->guard == nullptr || !(bound.chose_loop || bound.gave_out)) {
    return true;
  }
  replaced = call_helper(self->guard, nullptr, nullptr, bound);
  if (replaced == nullptr) {
    return false;
  }
  if (PyDict_Check(replaced)) {
    bound.replace_keywords(PyDict_GET_SIZE(replaced));
    Py_ssize_t at = 0;
    PyObject *key, *value;
    while (PyDict_Next(replaced, &at, &key, &value)) {
      bound.add_keyword(key, value);
    }
  }
  return true;
}

// The keywords' names for the ufunc, dtype= last where the function names its result type; in
// `names`, nullptr for none. false with an exception set.
bool ufunc_keywords(const Function* self, Bound& bound, PyObject*& names) {
  names = nullptr;
  const bool add_dtype = self->dtype != nullptr && !bound.chose_loop;
  const Py_ssize_t keywords = bound.extras + (add_dtype ? 1 : 0);
  if (add_dtype) {
    bound.stack[bound.count + bound.extras] = self->dtype;
  }
  if (keywords == 0) {
    return true;
  }
  names = PyTuple_New(keywords);
  if (names == nullptr) {
    return false;
  }
  for (Py_ssize_t k = 0; k < bound.extras; ++k) {
    Py_INCREF(bound.extra_names[k]);
    PyTuple_SET_ITEM(names, k, bound.extra_names[k]);
  }
  if (add_dtype) {
    PyObject* dtype = dtype_keyword();
    Py_INCREF(dtype);
    PyTuple_SET_ITEM(names, bound.extras, dtype);
  }
  return true;
}

// Repositioning, after the ufunc failed (failure.hpp): relocate is given the exception and, where
// one of the loops raised it, the count of the elements finished before it, in the order numpy
// called the loops. It raises the error again with its position, returns None to let the
// exception propagate as the same object, or returns the result of a library's trial call.
PyObject* relocated(const Function* self, const Watch& watch, const Bound& bound) {
  PyObject* raised = PyErr_GetRaisedException();
  const npy_intp finished = watch.count_before(raised);
  PyObject* count_before = finished >= 0 ? PyLong_FromSsize_t(finished) : Py_NewRef(Py_None);
  PyObject* kept =
      count_before == nullptr ? nullptr : call_helper(self->relocate, raised, count_before, bound);
  Py_XDECREF(count_before);
  if (kept == nullptr) {
    Py_DECREF(raised);  // relocate raised the error again, with its position
    return nullptr;
  }
  if (kept != Py_None) {
    Py_DECREF(raised);  // the result of a library's trial call
    return kept;
  }
  Py_DECREF(kept);
  PyErr_SetRaisedException(raised);
  return nullptr;
}

// Calling: the ufunc on the bound arguments, straight from the caller's frame; its failure
// repositioned.
PyObject* call_ufunc(const Function* self, Bound& bound) {
  PyObject* names = nullptr;
  if (!ufunc_keywords(self, bound, names)) {
    return nullptr;
  }
  const Watch watch;
  PyObject* result =
      PyObject_Vectorcall(self->ufunc, bound.stack, static_cast<std::size_t>(bound.count), names);
  Py_XDECREF(names);
  if (result != nullptr || self->relocate == nullptr) {
    return result;
  }
  return relocated(self, watch, bound);
}

PyObject* call(PyObject* self_object, PyObject* const* args, std::size_t nargsf,
               PyObject* kwnames) {
  auto* self = reinterpret_cast<Function*>(self_object);
  Bound bound(PyTuple_GET_SIZE(self->names), kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames));
  if (!bind(self_object, args, PyVectorcall_NARGS(nargsf), kwnames, bound)) {
    return nullptr;
  }
  if (self->adapt != nullptr) {
    const int column = holds_a_column(self, bound);
    if (column < 0) {
      return nullptr;
    }
    if (column == 1) {
      PyObject* adapted = call_helper(self->adapt, nullptr, nullptr, bound);
      if (adapted != Py_NotImplemented) {
        return adapted;
      }
      Py_DECREF(adapted);
    }
  }
  PyObject* replaced = nullptr;
  if (!guard(self, bound, replaced)) {
    return nullptr;
  }
  PyObject* result = call_ufunc(self, bound);
  Py_XDECREF(replaced);
  return result;
}

int traverse(PyObject* self_object, visitproc visit, void* arg) {
  auto* self = reinterpret_cast<Function*>(self_object);
  Py_VISIT(Py_TYPE(self_object));
  Py_VISIT(self->ufunc);
  Py_VISIT(self->names);
  Py_VISIT(self->defaults);
  Py_VISIT(self->dtype);
  Py_VISIT(self->relocate);
  Py_VISIT(self->guard);
  Py_VISIT(self->adapt);
  Py_VISIT(self->plain);
  Py_VISIT(self->dict);
  return 0;
}

int clear(PyObject* self_object) {
  auto* self = reinterpret_cast<Function*>(self_object);
  Py_CLEAR(self->ufunc);
  Py_CLEAR(self->names);
  Py_CLEAR(self->defaults);
  Py_CLEAR(self->dtype);
  Py_CLEAR(self->relocate);
  Py_CLEAR(self->guard);
  Py_CLEAR(self->adapt);
  Py_CLEAR(self->plain);
  Py_CLEAR(self->dict);
  return 0;
}

void dealloc(PyObject* self_object) {
  PyTypeObject* type = Py_TYPE(self_object);
  PyObject_GC_UnTrack(self_object);
  clear(self_object);
  type->tp_free(self_object);
  Py_DECREF(type);
}

PyObject* make(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"ufunc", "names", "defaults", "dtype", "relocate",
                                   "guard", "adapt", "plain",    nullptr};
  PyObject *ufunc, *names, *defaults, *dtype = Py_None, *relocate = Py_None, *guard = Py_None,
                                      *adapt = Py_None, *plain = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO!O!|$OOOOO", const_cast<char**>(keywords),
                                   &ufunc, &PyTuple_Type, &names, &PyTuple_Type, &defaults, &dtype,
                                   &relocate, &guard, &adapt, &plain)) {
    return nullptr;
  }
  if (adapt != Py_None && !PyAnySet_Check(plain)) {
    PyErr_SetString(PyExc_TypeError, "adapt needs plain, a set of types");
    return nullptr;
  }
  if (PyTuple_GET_SIZE(defaults) > PyTuple_GET_SIZE(names)) {
    PyErr_SetString(PyExc_ValueError, "more defaults than names");
    return nullptr;
  }
  for (Py_ssize_t j = 0; j < PyTuple_GET_SIZE(names); ++j) {
    if (!PyUnicode_Check(PyTuple_GET_ITEM(names, j))) {
      PyErr_SetString(PyExc_TypeError, "names must be strings");
      return nullptr;
    }
  }
  auto* self = reinterpret_cast<Function*>(type->tp_alloc(type, 0));
  if (self == nullptr) {
    return nullptr;
  }
  const auto own = [](PyObject* o) {
    if (o == Py_None) {
      return static_cast<PyObject*>(nullptr);
    }
    Py_INCREF(o);
    return o;
  };
  self->vectorcall = &call;
  self->ufunc = own(ufunc);
  self->names = own(names);
  self->defaults = own(defaults);
  self->dtype = own(dtype);
  self->relocate = own(relocate);
  self->guard = own(guard);
  self->adapt = own(adapt);
  self->plain = own(plain);
  return reinterpret_cast<PyObject*>(self);
}

// A method descriptor in inspect's sense (a __get__ without __set__), so that help() and pydoc
// document it as a routine; a class attribute stays this function, unbound, as a builtin does.
PyObject* get(PyObject* self, PyObject* /*instance*/, PyObject* /*owner*/) {
  Py_INCREF(self);
  return self;
}

// Pickled by reference, as a function: its module and name.
PyObject* reduce(PyObject* self, PyObject* /*unused*/) { return qualname(self); }

PyObject* repr(PyObject* self) {
  PyObject* module = PyObject_GetAttrString(self, "__module__");
  PyObject* name = qualname(self);
  PyObject* text = module == nullptr || name == nullptr
                       ? nullptr
                       : PyUnicode_FromFormat("<function %U.%U>", module, name);
  Py_XDECREF(module);
  Py_XDECREF(name);
  return text;
}

PyMethodDef methods[] = {{"__reduce__", reduce, METH_NOARGS, nullptr},
                         {nullptr, nullptr, 0, nullptr}};

PyMemberDef members[] = {
    {"__dictoffset__", Py_T_PYSSIZET, offsetof(Function, dict), Py_READONLY, nullptr},
    {"__vectorcalloffset__", Py_T_PYSSIZET, offsetof(Function, vectorcall), Py_READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr}};

PyGetSetDef getset[] = {
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyType_Slot slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(&make)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(&traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(&clear)},
    {Py_tp_call, reinterpret_cast<void*>(&PyVectorcall_Call)},
    {Py_tp_descr_get, reinterpret_cast<void*>(&get)},
    {Py_tp_repr, reinterpret_cast<void*>(&repr)},
    {Py_tp_methods, methods},
    {Py_tp_members, members},
    {Py_tp_getset, getset},
    {Py_tp_doc, const_cast<char*>("A ufunc called with the parameter names and defaults of a "
                                  "pyquorvant function.")},
    {0, nullptr}};

PyType_Spec spec = {"pyquorvant_ufunc._ufuncs.function", sizeof(Function), 0,
                    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL, slots};

}  // namespace

int add_function_type(PyObject* module) {
  PyObject* type = PyType_FromModuleAndSpec(module, &spec, nullptr);
  if (type == nullptr) {
    return -1;
  }
  const int status = PyModule_AddObjectRef(module, "function", type);
  Py_DECREF(type);
  return status;
}

}  // namespace quorvant::ufunc
