// Functions implemented in C++ that present themselves like `def` functions:
// CPython's argument binding, descriptor binding and introspection.
#include <structmember.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "rt.hpp"

namespace rt {

namespace {
// Presents C++ implementations to Python as functions that bind arguments and answer introspection
// like a `def`. The builder Fn collects parameters, and make turns them into a FunctionObject that
// owns an FnData. A call enters at vectorcall, which sorts the arguments into one slot per
// parameter; call_impl then checks the stack and runs the implementation on a Call, which finds
// slots by name and globals through the function object. If binding fails, the same arguments go
// to a shadow Python function so that the interpreter words the error. The slot order set in make
// is relied on by vectorcall and code_of, so it must change in all of them together.
struct NameHash {
    using is_transparent = void;
    // Hashes std::string keys and string_view lookups alike; together with std::equal_to<> this
    // lets Call::operator[] search without building a std::string.
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
}  // namespace

// Filled in make and only read afterwards. The function object owns it and deletes it in
// fn_dealloc.
struct FnData {
    // The index here is the slot number. For (a, *r, k, **kw) the names are a, k, r, kw, in slots
    // 0 to 3.
    std::vector<py::object> names;  // positional, keyword-only, *args, **kwargs
    // npos counts positional parameters with and without defaults. npos + nkwonly is the first
    // slot after the named ones, where *args or else **kwargs goes.
    Py_ssize_t npos = 0, nkwonly = 0;
    bool varargs = false, varkw = false;
    std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> slot_of;
    Impl impl;
};

namespace {

// The object fields hold owned references. make allocates without zeroing, so a new field needs a
// value there, and an object field also needs a line in fn_traverse and in fn_clear or fn_dealloc.
struct FunctionObject {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    // name and qualname are not NULL until fn_dealloc: set_str refuses deletion and fn_clear
    // leaves them alone.
    PyObject* name;
    PyObject* qualname;
    PyObject* module;
    PyObject* doc;
    PyObject* defaults;     // tuple or NULL
    PyObject* kwdefaults;   // dict or NULL
    PyObject* annotations;  // dict or NULL
    PyObject* globals;
    PyObject* builtins;  // the module's, from when the function was made
    PyObject* dict;
    PyObject* class_cell;  // `__class__` of the defining class statement, or NULL
    PyObject* code;        // made on first use
#if PY_VERSION_HEX >= 0x030C0000
    PyObject* type_params;  // NULL: ()
#endif
    PyObject* weakrefs;
    // Outlives fn_clear, so it is not dropped until the object itself is freed.
    FnData* data;
};

PyTypeObject* function_type();

FunctionObject* as_fn(PyObject* o) { return reinterpret_cast<FunctionObject*>(o); }

// The function's `__code__`: a code object that only raises, with the
// function's parameters as a def's code would hold them, so that what reads a
// signature from `__code__` (inspect, mock) sees this one.
py::object code_of(FunctionObject* fn) {
    // The cached object is returned as it was first built, so a later change of `__name__` does
    // not show in co_name.
    if (fn->code) return py::reinterpret_borrow<py::object>(fn->code);
    const FnData& d = *fn->data;
    py::object code = py::reinterpret_steal<py::object>(
        reinterpret_cast<PyObject*>(PyCode_NewEmpty("<native>", "f", 0)));
    if (!code) throw py::error_already_set();
    // Slot order is also the order co_varnames requires: positional, keyword-only, *args,
    // **kwargs.
    py::tuple varnames(d.names.size());
    for (std::size_t i = 0; i < d.names.size(); ++i) varnames[i] = d.names[i];
    // The new bits are added to those the empty code object already has. -1 alone does not prove
    // an error, hence the second test.
    long flags = PyLong_AsLong(py::object(code.attr("co_flags")).ptr());
    if (flags == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (d.varargs) flags |= CO_VARARGS;
    if (d.varkw) flags |= CO_VARKEYWORDS;
    py::object name = py::reinterpret_borrow<py::object>(fn->name);
    py::object qualname = py::reinterpret_borrow<py::object>(fn->qualname);
    // Code objects are immutable, so replace makes a new one. For (a, *r, k, **kw) it gets
    // co_argcount 1, co_kwonlyargcount 1 and co_nlocals 4; r and kw are counted only among the
    // locals and are announced by the two flags.
    code = code.attr("replace")(py::arg("co_argcount") = d.npos, py::arg("co_posonlyargcount") = 0,
                                py::arg("co_kwonlyargcount") = d.nkwonly,
                                py::arg("co_nlocals") = static_cast<Py_ssize_t>(d.names.size()),
                                py::arg("co_varnames") = varnames, py::arg("co_flags") = flags,
                                py::arg("co_name") = name, py::arg("co_qualname") = qualname);
    // Tested again because the calls above can run other Python code that fills the field first;
    // overwriting it would leak that reference.
    if (!fn->code) fn->code = Py_NewRef(code.ptr());
    return code;
}

// A real Python function with the same signature whose code only raises:
// calling it with arguments that fail to bind produces the interpreter's own
// TypeError text (which differs between Python versions).
py::object shadow_function(FunctionObject* fn) {
    py::object code = code_of(fn);
    py::object func = py::reinterpret_steal<py::object>(PyFunction_New(code.ptr(), fn->globals));
    if (!func) throw py::error_already_set();
    // The interpreter's binding errors name the function by its `__qualname__`, so the current one
    // is copied rather than the one cached in the code object.
    func.attr("__qualname__") = py::reinterpret_borrow<py::object>(fn->qualname);
    func.attr("__module__") = py::reinterpret_borrow<py::object>(fn->module);
    func.attr("__doc__") = py::reinterpret_borrow<py::object>(fn->doc);
    // The defaults decide which parameters count as missing. Without them f() on (a, b=1) would be
    // reported as lacking b as well.
    if (fn->defaults) func.attr("__defaults__") = py::reinterpret_borrow<py::object>(fn->defaults);
    if (fn->kwdefaults) func.attr("__kwdefaults__") = py::reinterpret_borrow<py::object>(fn->kwdefaults);
    if (fn->annotations) func.attr("__annotations__") = py::reinterpret_borrow<py::object>(fn->annotations);
    return func;
}

// Leaves the interpreter's binding error pending.
void raise_binding_error(FunctionObject* fn, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    guard(
        [&] {
            py::object shadow = shadow_function(fn);
            PyObject* r = PyObject_Vectorcall(shadow.ptr(), args, nargsf, kwnames);
            if (r) {
                Py_DECREF(r);
            } else if (PyErr_ExceptionMatches(PyExc_TypeError)) {
                // The interpreter's own message stays pending for the caller.
                return 0;
            } else {
                // Some other exception came out, for example that of the raising body when the
                // shadow could bind the arguments. It says nothing useful to the caller, so the
                // general TypeError below takes its place.
                PyErr_Clear();
            }
            PyErr_Format(PyExc_TypeError, "%U() got arguments that cannot be bound", fn->qualname);
            return 0;
        },
        0);
}

// The stack a native call leaves below the point where it checks. At least its
// own frames, the calls it makes before the next check, and raising and
// handling an error. But the Python code it calls back is held only by the
// interpreter's C recursion count, which (before 3.14) assumes a stack of
// megabytes: at the deepest native level, a callback that recurses in C
// (repr, json, == of nested data) needs room of its own, so a quarter of the
// thread's stack is kept for it.
constexpr std::uintptr_t kNativeFrameMargin = 32u << 10;
constexpr std::uintptr_t kCallbackShare = 4;
// the lowest stack address at which a native call may start; 0 until the first
// call on the thread, 1 when the system does not tell the thread's stack
thread_local std::uintptr_t stack_limit = 0;

// Returning 1 for unknown bounds turns the check off, as no local variable lies below address 1,
// and being nonzero it also keeps call_impl from asking again.
std::uintptr_t native_stack_limit() {
    const StackBounds stack = thread_stack_bounds();
    if (!stack.low) return 1;
    // The larger reserve wins. An 8 MiB stack keeps 2 MiB free, its quarter; a 64 KiB stack would
    // keep only 16 KiB by that rule, so the fixed 32 KiB applies.
    return stack.low + std::max(kNativeFrameMargin, (stack.high - stack.low) / kCallbackShare);
}

// Runs the implementation on bound slots, which it only borrows from vectorcall. Returns a new
// reference, or NULL with a Python error set.
PyObject* call_impl(FunctionObject* fn, PyObject* const* slots, std::size_t count) {
    Call c{reinterpret_cast<PyObject*>(fn), slots, count};
    // The address of a local variable stands for the current stack depth; volatile keeps the
    // variable in memory.
    volatile char marker = 0;
    const auto here = reinterpret_cast<std::uintptr_t>(&marker);
    // Worked out once per thread, since threads have stacks of their own.
    if (stack_limit == 0) stack_limit = native_stack_limit();
    // a def gets RecursionError before its stack runs out; so does a native call
    if (here < stack_limit) {
        PyErr_SetString(PyExc_RecursionError, "maximum recursion depth exceeded while calling a Python object");
        return nullptr;
    }
    // counted like a C call of the interpreter: native functions calling
    // each other with no Python frame between still reach RecursionError
    if (Py_EnterRecursiveCall(" while calling a Python object")) return nullptr;
    // An exception from the implementation must not unwind through the interpreter's C frames.
    // guard gives NULL instead, so the leave call below still balances the enter call above.
    PyObject* r = guard(
        [&]() -> PyObject* {
            py::object result = fn->data->impl(c);
            // An empty object, as opposed to a Python None, means that the implementation had
            // nothing to return.
            if (!result) Py_RETURN_NONE;
            return result.release().ptr();
        },
        static_cast<PyObject*>(nullptr));
    Py_LeaveRecursiveCall();
    return r;
}

// Binds in stages: positional values, *args, **kwargs, keywords, then defaults. Two kinds of
// failure are kept apart: `failed` marks arguments that do not fit, for which raise_binding_error
// makes the TypeError, while a direct `return nullptr` means that a Python error is already
// pending.
PyObject* vectorcall(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    FunctionObject* fn = as_fn(self);
    const FnData& d = *fn->data;
    // nargsf may carry a flag bit besides the count, so it is not used directly. Keyword values
    // follow the positional ones in args, starting at args[nargs].
    const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    const Py_ssize_t nnamed = d.npos + d.nkwonly;
    const std::size_t total = d.names.size();

    // Up to 16 parameters are bound without a heap allocation; a function with 17 uses the vector.
    PyObject* small[16];
    std::vector<PyObject*> big;
    PyObject** slots = small;
    if (total > 16) {
        big.assign(total, nullptr);
        slots = big.data();
    } else {
        // NULL means "not bound yet" to the stages below and "nothing to release" to Release, so
        // the slots must start out zeroed.
        std::memset(small, 0, sizeof(small));
    }
    // Drops the slots' references on every return path. It is declared after `big`, so it is
    // destroyed first, while the vector's storage still exists.
    struct Release {
        PyObject** s;
        std::size_t n;
        ~Release() {
            for (std::size_t i = 0; i < n; ++i) Py_XDECREF(s[i]);
        }
    } release{slots, total};

    bool failed = false;
    // With npos 2 and three positional arguments, two are copied here and the third goes to *args,
    // or makes the binding fail if there is none.
    const Py_ssize_t ncopy = nargs < d.npos ? nargs : d.npos;
    for (Py_ssize_t i = 0; i < ncopy; ++i) slots[i] = Py_NewRef(args[i]);
    Py_ssize_t vi = nnamed;
    if (d.varargs) {
        Py_ssize_t extra = nargs > d.npos ? nargs - d.npos : 0;
        // Without surplus arguments the slot still gets an empty tuple, so an implementation does
        // not find it unset.
        PyObject* t = PyTuple_New(extra);
        if (!t) return nullptr;
        for (Py_ssize_t i = 0; i < extra; ++i) PyTuple_SET_ITEM(t, i, Py_NewRef(args[d.npos + i]));
        slots[vi++] = t;
    } else if (nargs > d.npos) {
        failed = true;
    }
    // The slot of the **kwargs dict if there is one. With two named parameters and *args in slot
    // 2, it is 3.
    Py_ssize_t kwi = vi;
    if (d.varkw) {
        PyObject* dct = PyDict_New();
        if (!dct) return nullptr;
        slots[vi++] = dct;
    }
    if (kwnames && !failed) {
        const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < nkw && !failed; ++k) {
            PyObject* key = PyTuple_GET_ITEM(kwnames, k);
            PyObject* value = args[nargs + k];
            // Must come before the comparisons below, which expect string objects.
            if (!PyUnicode_Check(key)) {
                failed = true;
                break;
            }
            Py_ssize_t j = 0;
            // Names are interned in make, and keywords written in source usually are too, so
            // comparing pointers finds most of them. Strings that are equal but distinct objects
            // are left to the second loop.
            for (; j < nnamed; ++j)
                if (d.names[j].ptr() == key) break;
            if (j == nnamed) {
                for (j = 0; j < nnamed; ++j) {
                    int eq = PyUnicode_Compare(d.names[j].ptr(), key);
                    if (eq == 0) break;
                    // PyUnicode_Compare returns -1 both for "less" and for an error; only a
                    // pending exception tells them apart.
                    if (eq == -1 && PyErr_Occurred()) return nullptr;
                }
            }
            if (j == nnamed) {
                if (!d.varkw) {
                    failed = true;
                    break;
                }
                // The dict takes its own references, so nothing is added to the slots for this
                // keyword.
                if (PyDict_SetItem(slots[kwi], key, value) < 0) return nullptr;
                continue;
            }
            // The parameter already has a value, as in f(1, a=2) where a is the first parameter.
            if (slots[j]) {
                failed = true;
                break;
            }
            slots[j] = Py_NewRef(value);
        }
    }
    if (!failed && nargs < d.npos) {
        // Read from the function on each call because `__defaults__` can be assigned at any time.
        // The setter takes a tuple of any length, hence the clamp on the next line.
        Py_ssize_t defcount = fn->defaults ? PyTuple_GET_SIZE(fn->defaults) : 0;
        if (defcount > d.npos) defcount = d.npos;
        // Defaults belong to the last parameters. With npos 3 and defaults (x, y), m is 1: slot 0
        // must have been passed, slot 1 falls back to x and slot 2 to y.
        const Py_ssize_t m = d.npos - defcount;
        for (Py_ssize_t i = nargs; i < m; ++i)
            if (!slots[i]) failed = true;
        if (!failed) {
            // Skips the front of a tuple longer than the parameter list. With npos 2 and three
            // defaults, off is 1, so the slots take items 1 and 2.
            const Py_ssize_t off = fn->defaults ? PyTuple_GET_SIZE(fn->defaults) - defcount : 0;
            for (Py_ssize_t i = m; i < d.npos; ++i)
                if (!slots[i]) slots[i] = Py_NewRef(PyTuple_GET_ITEM(fn->defaults, off + i - m));
        }
    }
    if (!failed) {
        // held: a key of the dict comparing equal to a name can run code that replaces __kwdefaults__
        py::object kwdefaults = py::reinterpret_borrow<py::object>(fn->kwdefaults);
        for (Py_ssize_t i = d.npos; i < nnamed; ++i) {
            if (slots[i]) continue;
            // The lookup gives a borrowed reference, so the slot takes its own. NULL without a
            // pending error means that a required keyword-only argument is missing.
            PyObject* def = kwdefaults ? PyDict_GetItemWithError(kwdefaults.ptr(), d.names[i].ptr()) : nullptr;
            if (def) {
                slots[i] = Py_NewRef(def);
            } else {
                if (PyErr_Occurred()) return nullptr;
                failed = true;
            }
        }
    }
    if (failed) {
        raise_binding_error(fn, args, nargsf, kwnames);
        return nullptr;
    }
    // keep the function alive while it runs, even if the caller drops it
    Py_INCREF(self);
    PyObject* r = call_impl(fn, slots, total);
    Py_DECREF(self);
    return r;
}

// The type is visited because instances of a heap type own a reference to it. A typical cycle runs
// from a class through its method and class_cell back to the class, so an unvisited field could
// keep whole classes alive.
int fn_traverse(PyObject* self, visitproc visit, void* arg) {
    FunctionObject* fn = as_fn(self);
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(fn->name);
    Py_VISIT(fn->qualname);
    Py_VISIT(fn->module);
    Py_VISIT(fn->doc);
    Py_VISIT(fn->defaults);
    Py_VISIT(fn->kwdefaults);
    Py_VISIT(fn->annotations);
    Py_VISIT(fn->globals);
    Py_VISIT(fn->builtins);
    Py_VISIT(fn->dict);
    Py_VISIT(fn->class_cell);
    Py_VISIT(fn->code);
#if PY_VERSION_HEX >= 0x030C0000
    Py_VISIT(fn->type_params);
#endif
    return 0;
}

// Breaks reference cycles. name and qualname stay because they are strings, which refer to no
// other objects, and code that formats them with %U needs them set.
int fn_clear(PyObject* self) {
    FunctionObject* fn = as_fn(self);
    Py_CLEAR(fn->module);
    Py_CLEAR(fn->doc);
    Py_CLEAR(fn->defaults);
    Py_CLEAR(fn->kwdefaults);
    Py_CLEAR(fn->annotations);
    Py_CLEAR(fn->globals);
    Py_CLEAR(fn->builtins);
    Py_CLEAR(fn->dict);
    Py_CLEAR(fn->class_cell);
    Py_CLEAR(fn->code);
#if PY_VERSION_HEX >= 0x030C0000
    Py_CLEAR(fn->type_params);
#endif
    return 0;
}

// The order matters: untracking comes first so that the collector does not meet a half-cleared
// object, and weak references are cleared while the fields are still whole, since their callbacks
// can run Python code.
void fn_dealloc(PyObject* self) {
    FunctionObject* fn = as_fn(self);
    PyTypeObject* tp = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    if (fn->weakrefs) PyObject_ClearWeakRefs(self);
    fn_clear(self);
    Py_CLEAR(fn->name);
    Py_CLEAR(fn->qualname);
    delete fn->data;
    fn->data = nullptr;
    tp->tp_free(self);
    // Releases the reference the instance held on its heap type. It comes last because tp_free is
    // read from that type.
    Py_DECREF(tp);
}

PyObject* fn_repr(PyObject* self) {
    return PyUnicode_FromFormat("<function %U at %p>", as_fn(self)->qualname, self);
}

// Copies as itself and pickles by module and qualified name, as a `def` does.
PyObject* fn_reduce(PyObject* self, PyObject*) { return Py_NewRef(as_fn(self)->qualname); }

// A string returned from `__reduce__` tells pickle and copy to treat the object as a global of
// that name.
PyMethodDef fn_methods[] = {
    {"__reduce__", fn_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Access through a class passes no instance and gives the function itself; access through an
// instance gives a bound method.
PyObject* fn_descr_get(PyObject* self, PyObject* obj, PyObject*) {
    if (obj == nullptr || obj == Py_None) return Py_NewRef(self);
    return PyMethod_New(self, obj);
}

PyObject* or_none(PyObject* o) { return Py_NewRef(o ? o : Py_None); }

// ---- getset

PyObject* get_name(PyObject* s, void*) { return Py_NewRef(as_fn(s)->name); }
// v is NULL when the attribute is being deleted, which is refused like a value of the wrong type.
int set_str(PyObject** field, PyObject* v, const char* what) {
    if (!v || !PyUnicode_Check(v)) {
        PyErr_Format(PyExc_TypeError, "%s must be set to a string object", what);
        return -1;
    }
    // The field holds the new value before the old one is released, so code run by that release
    // does not see a dangling pointer.
    Py_SETREF(*field, Py_NewRef(v));
    return 0;
}
int set_name(PyObject* s, PyObject* v, void*) { return set_str(&as_fn(s)->name, v, "__name__"); }
PyObject* get_qualname(PyObject* s, void*) { return Py_NewRef(as_fn(s)->qualname); }
int set_qualname(PyObject* s, PyObject* v, void*) { return set_str(&as_fn(s)->qualname, v, "__qualname__"); }
PyObject* get_doc(PyObject* s, void*) { return or_none(as_fn(s)->doc); }
// Deleting the docstring stores None.
int set_doc(PyObject* s, PyObject* v, void*) {
    Py_XSETREF(as_fn(s)->doc, Py_NewRef(v ? v : Py_None));
    return 0;
}
PyObject* get_module(PyObject* s, void*) { return or_none(as_fn(s)->module); }
int set_module(PyObject* s, PyObject* v, void*) {
    Py_XSETREF(as_fn(s)->module, Py_NewRef(v ? v : Py_None));
    return 0;
}
PyObject* get_defaults(PyObject* s, void*) { return or_none(as_fn(s)->defaults); }
// None and deletion both store NULL, meaning no defaults. The type check is needed because
// vectorcall reads the tuple with unchecked macros.
int set_defaults(PyObject* s, PyObject* v, void*) {
    if (v == Py_None) v = nullptr;
    if (v && !PyTuple_Check(v)) {
        PyErr_SetString(PyExc_TypeError, "__defaults__ must be set to a tuple object");
        return -1;
    }
    Py_XSETREF(as_fn(s)->defaults, Py_XNewRef(v));
    return 0;
}
PyObject* get_kwdefaults(PyObject* s, void*) { return or_none(as_fn(s)->kwdefaults); }
int set_kwdefaults(PyObject* s, PyObject* v, void*) {
    if (v == Py_None) v = nullptr;
    if (v && !PyDict_Check(v)) {
        PyErr_SetString(PyExc_TypeError, "__kwdefaults__ must be set to a dict object");
        return -1;
    }
    Py_XSETREF(as_fn(s)->kwdefaults, Py_XNewRef(v));
    return 0;
}
// The dict is created on first read and kept, so changes made through the returned object last. If
// it cannot be created, NULL goes back with the error pending.
PyObject* get_annotations(PyObject* s, void*) {
    FunctionObject* fn = as_fn(s);
    if (!fn->annotations) fn->annotations = PyDict_New();
    return Py_XNewRef(fn->annotations);
}
// After None or a deletion the next read makes a new empty dict.
int set_annotations(PyObject* s, PyObject* v, void*) {
    if (v == Py_None) v = nullptr;
    if (v && !PyDict_Check(v)) {
        PyErr_SetString(PyExc_TypeError, "__annotations__ must be set to a dict object");
        return -1;
    }
    Py_XSETREF(as_fn(s)->annotations, Py_XNewRef(v));
    return 0;
}
PyObject* get_globals(PyObject* s, void*) { return or_none(as_fn(s)->globals); }
PyObject* get_builtins(PyObject* s, void*) { return or_none(as_fn(s)->builtins); }
PyObject* get_closure(PyObject*, void*) { Py_RETURN_NONE; }
PyObject* get_code(PyObject* s, void*) {
    return guard([&] { return code_of(as_fn(s)).release().ptr(); }, static_cast<PyObject*>(nullptr));
}
// The type cannot derive from the interpreter's function type (which allows no
// subclasses), so it answers isinstance(f, types.FunctionType) as a def does,
// the way a proxy does: through __class__. type(f) stays this type.
PyObject* get_class(PyObject*, void*) { return Py_NewRef(reinterpret_cast<PyObject*>(&PyFunction_Type)); }
#if PY_VERSION_HEX >= 0x030C0000
PyObject* get_type_params(PyObject* s, void*) {
    FunctionObject* fn = as_fn(s);
    return fn->type_params ? Py_NewRef(fn->type_params) : PyTuple_New(0);
}
// Unlike the defaults, this can be neither deleted nor set to None.
int set_type_params(PyObject* s, PyObject* v, void*) {
    if (!v || !PyTuple_Check(v)) {
        PyErr_SetString(PyExc_TypeError, "__type_params__ must be set to a tuple");
        return -1;
    }
    Py_XSETREF(as_fn(s)->type_params, Py_NewRef(v));
    return 0;
}
#endif

// Entries without a setter are read-only, and assigning to them raises AttributeError.
PyGetSetDef fn_getset[] = {
    {"__name__", get_name, set_name, nullptr, nullptr},
    {"__qualname__", get_qualname, set_qualname, nullptr, nullptr},
    {"__doc__", get_doc, set_doc, nullptr, nullptr},
    {"__module__", get_module, set_module, nullptr, nullptr},
    {"__defaults__", get_defaults, set_defaults, nullptr, nullptr},
    {"__kwdefaults__", get_kwdefaults, set_kwdefaults, nullptr, nullptr},
    {"__annotations__", get_annotations, set_annotations, nullptr, nullptr},
    {"__globals__", get_globals, nullptr, nullptr, nullptr},
    {"__builtins__", get_builtins, nullptr, nullptr, nullptr},
    {"__closure__", get_closure, nullptr, nullptr, nullptr},
    {"__code__", get_code, nullptr, nullptr, nullptr},
    {"__class__", get_class, nullptr, nullptr, nullptr},
#if PY_VERSION_HEX >= 0x030C0000
    {"__type_params__", get_type_params, set_type_params, nullptr, nullptr},
#endif
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// PyType_FromSpec recognises these names and copies the offsets into the type. They tell the
// interpreter where an instance keeps its vectorcall pointer, attribute dict and weak reference
// list.
PyMemberDef fn_members[] = {
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(FunctionObject, vectorcall), READONLY, nullptr},
    {"__dictoffset__", T_PYSSIZET, offsetof(FunctionObject, dict), READONLY, nullptr},
    {"__weaklistoffset__", T_PYSSIZET, offsetof(FunctionObject, weakrefs), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

// Made on first use and kept for the life of the process. If creation fails the pointer stays NULL
// and the next call tries again.
PyTypeObject* function_type() {
    static PyObject* type = nullptr;
    if (type) return reinterpret_cast<PyTypeObject*>(type);
    static PyType_Slot slots[] = {
        {Py_tp_dealloc, reinterpret_cast<void*>(fn_dealloc)},
        {Py_tp_traverse, reinterpret_cast<void*>(fn_traverse)},
        {Py_tp_clear, reinterpret_cast<void*>(fn_clear)},
        {Py_tp_repr, reinterpret_cast<void*>(fn_repr)},
        {Py_tp_call, reinterpret_cast<void*>(PyVectorcall_Call)},
        {Py_tp_descr_get, reinterpret_cast<void*>(fn_descr_get)},
        {Py_tp_getset, fn_getset},
        {Py_tp_members, fn_members},
        {Py_tp_methods, fn_methods},
        {0, nullptr},
    };
    // Py_TPFLAGS_METHOD_DESCRIPTOR lets the interpreter call obj.f(x) as f(obj, x) without
    // creating a bound method, which is valid because fn_descr_get would bind the same way.
    static PyType_Spec spec = {
        "function", sizeof(FunctionObject), 0,
        // not instantiable from Python: an instance is only valid as Fn::make fills it;
        // immutable like the interpreter's function type, so that stays true
        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_METHOD_DESCRIPTOR |
            Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE,
        slots};
    type = PyType_FromSpec(&spec);
    if (!type) throw py::error_already_set();
    return reinterpret_cast<PyTypeObject*>(type);
}

// What a def made in `globals` keeps as its builtins: `__builtins__` there
// (a module stands for its namespace), else the interpreter's.
py::object builtins_of(py::handle globals) {
    // The result is borrowed. In the fallback `held` keeps the imported module alive until the
    // last line has taken its own reference.
    PyObject* b = PyDict_GetItemWithError(globals.ptr(), py::str("__builtins__").ptr());
    py::object held;
    if (!b) {
        if (PyErr_Occurred()) throw py::error_already_set();
        held = import_module("builtins");
        b = held.ptr();
    }
    if (PyModule_Check(b)) b = PyModule_GetDict(b);
    return py::reinterpret_borrow<py::object>(b);
}

// Interning lets vectorcall match most keywords by pointer. PyUnicode_InternInPlace may swap `o`
// for an existing string, so ownership is taken only afterwards.
py::str interned(const std::string& s) {
    PyObject* o = PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
    if (!o) throw py::error_already_set();
    PyUnicode_InternInPlace(&o);
    return py::reinterpret_steal<py::str>(o);
}

}  // namespace

// ---------------------------------------------------------------- Fn

void Fn::add(const char* name, Kind kind, const char* annotation, py::object default_) {
    // A null annotation means none at all, which differs from an empty string.
    std::optional<std::string> ann;
    if (annotation) ann = annotation;
    params_.push_back({name, kind, std::move(ann), std::move(default_)});
}

// The empty py::object marks the parameter as required. A default of None has to be passed as
// py::none(), which is not empty.
Fn& Fn::arg(const char* name, const char* annotation) {
    add(name, Kind::Positional, annotation, py::object());
    return *this;
}
Fn& Fn::arg(const char* name, const char* annotation, py::object default_) {
    add(name, Kind::Positional, annotation, std::move(default_));
    return *this;
}
Fn& Fn::kwonly(const char* name, const char* annotation) {
    add(name, Kind::KeywordOnly, annotation, py::object());
    return *this;
}
Fn& Fn::kwonly(const char* name, const char* annotation, py::object default_) {
    add(name, Kind::KeywordOnly, annotation, std::move(default_));
    return *this;
}
Fn& Fn::varargs(const char* name, const char* annotation) {
    add(name, Kind::VarArgs, annotation, py::object());
    return *this;
}
Fn& Fn::varkw(const char* name, const char* annotation) {
    add(name, Kind::VarKeywords, annotation, py::object());
    return *this;
}

// Builds a new function with its own FnData on each call, leaving the builder unchanged; default
// values are shared between the results. Parameters are walked in separate passes because slot
// order can differ from declaration order: (a, *r, k) becomes a, k, r.
py::object Fn::make(const Module& m, const std::string& qualname) const {
    auto data = std::make_unique<FnData>();
    data->impl = impl_;
    py::list defaults;
    py::dict kwdefaults;
    py::dict annotations;
    const Param* va = nullptr;
    const Param* vk = nullptr;
    // slot order: positional, keyword-only, *args, **kwargs
    for (const Param& p : params_) {
        if (p.kind == Kind::Positional) {
            data->names.push_back(interned(p.name));
            ++data->npos;
            // Only values are kept, not the names they belong to, so positional parameters with
            // defaults have to be declared after those without: vectorcall matches the tuple to
            // the last slots.
            if (p.default_) defaults.append(p.default_);
        }
    }
    for (const Param& p : params_) {
        if (p.kind == Kind::KeywordOnly) {
            data->names.push_back(interned(p.name));
            ++data->nkwonly;
            if (p.default_) kwdefaults[interned(p.name)] = p.default_;
        } else if (p.kind == Kind::VarArgs) {
            va = &p;
        } else if (p.kind == Kind::VarKeywords) {
            vk = &p;
        }
    }
    // Appended only after the loop has collected all keyword-only names, as vectorcall expects
    // *args right behind them.
    if (va) {
        data->names.push_back(interned(va->name));
        data->varargs = true;
    }
    if (vk) {
        data->names.push_back(interned(vk->name));
        data->varkw = true;
    }
    // annotations follow the order of the written signature
    for (const Param& p : params_)
        if (p.annotation) annotations[interned(p.name)] = py::str(*p.annotation);
    if (returns_) annotations["return"] = py::str(*returns_);
    // Gives Call::operator[] the slot number for a name.
    for (std::size_t i = 0; i < data->names.size(); ++i)
        data->slot_of.emplace(py::cast<std::string>(data->names[i]), i);

    // everything that can fail is made before the object, so that no
    // half-filled function is ever left to the garbage collector
    py::str name = interned(name_);
    py::str qual(qualname);
    PyObject* modname = PyDict_GetItemString(m.ns.ptr(), "__name__");
    py::object module = py::reinterpret_borrow<py::object>(modname ? modname : Py_None);
    py::object doc = doc_ ? py::object(py::str(*doc_)) : py::object(py::none());
    py::object defaults_tuple;
    // Without defaults this stays empty and the field becomes NULL, which Python sees as None.
    if (py::len(defaults)) defaults_tuple = steal(PyList_AsTuple(defaults.ptr()));
    py::object builtins = builtins_of(m.ns);
    PyTypeObject* tp = function_type();

    // The fields after the object header are uninitialised here, so all of them must be assigned
    // before the object is tracked.
    FunctionObject* fn = PyObject_GC_New(FunctionObject, tp);
    if (!fn) throw py::error_already_set();
    fn->vectorcall = vectorcall;
    fn->name = name.release().ptr();
    fn->qualname = qual.release().ptr();
    fn->module = module.release().ptr();
    fn->doc = doc.release().ptr();
    fn->defaults = defaults_tuple ? defaults_tuple.release().ptr() : nullptr;
    fn->kwdefaults = py::len(kwdefaults) ? kwdefaults.release().ptr() : nullptr;
    fn->annotations = annotations.release().ptr();
    // The module's own dict, not a copy, so globals assigned later are visible to Call::global.
    fn->globals = Py_NewRef(m.ns.ptr());
    fn->builtins = builtins.release().ptr();
    fn->dict = nullptr;
    fn->class_cell = nullptr;
    fn->code = nullptr;
#if PY_VERSION_HEX >= 0x030C0000
    fn->type_params = nullptr;
#endif
    fn->weakrefs = nullptr;
    // Ownership passes to the object.
    fn->data = data.release();
    // From here on the collector may traverse the object, so tracking comes after the last field
    // is set.
    PyObject_GC_Track(fn);
    return py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(fn));
}

// Compares the real type, because `__class__` claims to be the interpreter's function type. An
// exact match is enough, as the type allows no subclasses.
bool is_native_function(py::handle o) { return o && Py_TYPE(o.ptr()) == function_type(); }

// Other objects are ignored, so the caller need not check what it passes. The cell's content is
// not read until defining_class runs.
void set_class_cell(py::handle function, py::handle cell) {
    if (!is_native_function(function)) return;
    Py_XSETREF(as_fn(function.ptr())->class_cell, Py_NewRef(cell.ptr()));
}

// ---------------------------------------------------------------- Call

py::object Call::global(const char* name) const {
    // Looks in the module's globals and then in the builtins, on each use, so a name rebound in
    // the module takes effect at the next lookup.
    FunctionObject* fn = as_fn(function);
    py::str key(name);
    PyObject* v = PyDict_GetItemWithError(fn->globals, key.ptr());
    if (v) return py::reinterpret_borrow<py::object>(v);
    if (PyErr_Occurred()) throw py::error_already_set();
    if (PyDict_CheckExact(fn->builtins)) {
        v = PyDict_GetItemWithError(fn->builtins, key.ptr());
        if (v) return py::reinterpret_borrow<py::object>(v);
        if (PyErr_Occurred()) throw py::error_already_set();
    } else {
        // any mapping serves as builtins, as for a def; only KeyError means "missing"
        v = PyObject_GetItem(fn->builtins, key.ptr());
        if (v) return py::reinterpret_steal<py::object>(v);
        if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
        PyErr_Clear();
    }
    PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
    throw py::error_already_set();
}

// The handle is borrowed from the slots, which vectorcall releases when the call ends; an
// implementation that keeps the value longer needs its own reference. An unknown name is a mistake
// in the implementation, not in the Python call, hence logic_error.
py::handle Call::operator[](std::string_view name) const {
    const FnData& d = *as_fn(function)->data;
    auto it = d.slot_of.find(name);
    if (it == d.slot_of.end() || it->second >= count)
        throw std::logic_error("no parameter named '" + std::string(name) + "'");
    return slots[it->second];
}

// count is the number of parameters, not of arguments passed, so this fails only for a function
// declared without any.
py::handle Call::self() const {
    if (count == 0) throw std::logic_error("a method needs a first parameter");
    return slots[0];
}

// The class is looked up by name when raising, so the module's current binding is used.
void Call::raise(const char* error_class, py::handle message) const { rt::raise(global(error_class), message); }

// The two errors differ: no cell means that set_class_cell was not applied to this function, an
// empty cell that the class has not been stored in it yet.
py::object Call::defining_class() const {
    PyObject* cell = as_fn(function)->class_cell;
    if (!cell) {
        PyErr_SetString(PyExc_RuntimeError, "super(): __class__ cell not found");
        throw py::error_already_set();
    }
    PyObject* cls = PyCell_GET(cell);
    if (!cls) {
        PyErr_SetString(PyExc_RuntimeError, "super(): empty __class__ cell");
        throw py::error_already_set();
    }
    return py::reinterpret_borrow<py::object>(cls);
}

py::object Call::super_() const {
    if (count == 0) {
        PyErr_SetString(PyExc_RuntimeError, "super(): no arguments");
        throw py::error_already_set();
    }
    // `super` is a global name to a def as well
    py::object super = global("super");
    py::object cls = defining_class();
    // Both arguments are passed explicitly, since a bare super() would look for them in a Python
    // frame and a native call has none. In a method of B this amounts to super(B, self).
    return steal(PyObject_CallFunctionObjArgs(super.ptr(), cls.ptr(), slots[0], nullptr));
}

}  // namespace rt
