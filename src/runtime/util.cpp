// Messages, error raising and small checked operations.
#include "rt.hpp"

namespace rt {

// Turns failed C API calls into C++ exceptions and builds the Python exceptions that native code
// raises. The raise functions end in raise_instance: make_exception calls the type with the
// message, raise_from and raise_from_none set the cause on the result, and raise_instance makes it
// the current error and throws py::error_already_set. The conversion, lookup and unpacking helpers
// throw the same type once the error indicator is set. fmt_impl differs when a template has too
// few arguments: it throws std::logic_error and sets no Python error.
[[noreturn]] void raise_instance(py::handle exc) {
    py::object instance = py::reinterpret_borrow<py::object>(exc);
    if (PyExceptionClass_Check(exc.ptr())) {
        instance = steal(PyObject_CallNoArgs(exc.ptr()));
        if (!PyExceptionInstance_Check(instance.ptr())) {
            PyErr_Format(PyExc_TypeError, "calling %R should have returned an instance of BaseException, not %R",
                         exc.ptr(), Py_TYPE(instance.ptr()));
            throw py::error_already_set();
        }
    } else if (!PyExceptionInstance_Check(exc.ptr())) {
        PyErr_SetString(PyExc_TypeError, "exceptions must derive from BaseException");
        throw py::error_already_set();
    }
    // The type comes from the instance, not from exc, because calling a class may return an
    // instance of another class. PyErr_SetObject also records an exception being handled as the
    // __context__.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(instance.ptr())), instance.ptr());
    throw py::error_already_set();
}

namespace {
// exc_type(message), which must give an exception instance
py::object make_exception(py::handle exc_type, py::handle message) {
    PyObject* exc = PyObject_CallOneArg(exc_type.ptr(), message.ptr());
    if (!exc) throw py::error_already_set();
    // Takes ownership before the check below, so the object is released if that check throws.
    py::object e = py::reinterpret_steal<py::object>(exc);
    if (!PyExceptionInstance_Check(exc)) {
        PyErr_SetString(PyExc_TypeError, "exceptions must derive from BaseException");
        throw py::error_already_set();
    }
    return e;
}
}  // namespace

[[noreturn]] void raise(py::handle exc_type, py::handle message) { raise_instance(make_exception(exc_type, message)); }

[[noreturn]] void raise(py::handle exc_type, const std::string& message) { raise(exc_type, py::str(message)); }

[[noreturn]] void raise_from_none(py::handle exc_type, py::handle message) {
    py::object e = make_exception(exc_type, message);
    PyException_SetCause(e.ptr(), nullptr);  // also sets __suppress_context__
    raise_instance(e);
}

[[noreturn]] void raise_from(py::handle exc_type, py::handle message, py::handle cause) {
    py::object e = make_exception(exc_type, message);
    // PyException_SetCause steals a reference and the handle only borrows one, hence the new
    // reference.
    PyException_SetCause(e.ptr(), Py_NewRef(cause.ptr()));
    raise_instance(e);
}

[[noreturn]] void type_error(const std::string& message) { raise(PyExc_TypeError, message); }
[[noreturn]] void value_error(const std::string& message) { raise(PyExc_ValueError, message); }

bool matches(const py::error_already_set& e, py::handle clause) {
    // the interpreter's check of the clause's value, before any matching
    bool valid = PyExceptionClass_Check(clause.ptr());
    if (PyTuple_Check(clause.ptr())) {
        valid = true;
        // Tuple members must be exception classes themselves, so a nested tuple is refused. An
        // empty tuple is valid and matches nothing.
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(clause.ptr()); ++i)
            valid = valid && PyExceptionClass_Check(PyTuple_GET_ITEM(clause.ptr(), i));
    }
    if (!valid) {
        PyErr_SetString(PyExc_TypeError, "catching classes that do not inherit from BaseException is not allowed");
        throw py::error_already_set();
    }
    return PyErr_GivenExceptionMatches(e.value().ptr(), clause.ptr()) != 0;
}

py::str str(py::handle o) {
    PyObject* r = PyObject_Str(o.ptr());
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(r);
}

py::str repr(py::handle o) {
    PyObject* r = PyObject_Repr(o.ptr());
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(r);
}

py::str format(py::handle o) {
    // An exact str formats to itself, so the call is skipped. A str subclass goes on to
    // PyObject_Format because it may define its own __format__.
    if (PyUnicode_CheckExact(o.ptr())) return py::reinterpret_borrow<py::str>(o);
    PyObject* r = PyObject_Format(o.ptr(), nullptr);
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(r);
}

namespace detail {

// Replaces each {} with the next formatted argument, while {{ and }} give single braces. For
// example, "{{{}}} of {}" with a and b gives "{a} of b". A lone brace is copied as it is, and
// surplus arguments are ignored.
py::str fmt_impl(const char* tmpl, const std::vector<py::object>& args) {
    std::string lit;
    py::list parts;
    std::size_t next = 0;
    auto flush = [&] {
        if (!lit.empty()) {
            parts.append(py::str(lit));
            lit.clear();
        }
    };
    for (const char* p = tmpl; *p; ++p) {
        if (p[0] == '{' && p[1] == '{') {
            lit += '{';
            ++p;
        } else if (p[0] == '}' && p[1] == '}') {
            lit += '}';
            ++p;
        } else if (p[0] == '{' && p[1] == '}') {
            // The literal text gathered so far must enter parts before the argument, or the order
            // would change.
            flush();
            if (next >= args.size()) throw std::logic_error("f(): too few arguments for template");
            parts.append(format(args[next++]));
            ++p;
        } else {
            lit += *p;
        }
    }
    flush();
    return py::str("").attr("join")(parts);
}

}  // namespace detail

py::object builtin(const char* name) {
    py::object builtins = import_module("builtins");
    PyObject* v = PyObject_GetAttrString(builtins.ptr(), name);
    if (!v) {
        // Only a missing attribute becomes the NameError that an unknown name gives; other errors
        // pass through.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
        PyErr_Clear();
        PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::object>(v);
}

py::object getattr_or_none(py::handle o, const char* name) {
    PyObject* v = PyObject_GetAttrString(o.ptr(), name);
    if (v) return py::reinterpret_steal<py::object>(v);
    // An error other than AttributeError, such as one raised inside a property, is not hidden as
    // None.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
    PyErr_Clear();
    return py::none();
}

bool truthy(py::handle o) {
    int r = PyObject_IsTrue(o.ptr());
    if (r < 0) throw py::error_already_set();
    return r != 0;
}

bool isinstance(py::handle o, py::handle cls) {
    int r = PyObject_IsInstance(o.ptr(), cls.ptr());
    if (r < 0) throw py::error_already_set();
    return r != 0;
}

std::vector<py::object> unpack(py::handle iterable, std::size_t n) {
    PyObject* it = PyObject_GetIter(iterable.ptr());
    if (!it) {
        // Rewords the error only when the type has no iteration support at all. A TypeError raised
        // by the object's own __iter__ keeps its message.
        if (PyErr_ExceptionMatches(PyExc_TypeError) && !Py_TYPE(iterable.ptr())->tp_iter &&
            !PySequence_Check(iterable.ptr())) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object", Py_TYPE(iterable.ptr())->tp_name);
        }
        throw py::error_already_set();
    }
    py::object iter = py::reinterpret_steal<py::object>(it);
    std::vector<py::object> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        PyObject* v = PyIter_Next(it);
        if (!v) {
            // PyIter_Next returns null both at the end and on failure; the error indicator tells
            // them apart. With n = 2 and one item, the message says expected 2, got 1.
            if (PyErr_Occurred()) throw py::error_already_set();
            PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected %zu, got %zu)", n, i);
            throw py::error_already_set();
        }
        out.push_back(py::reinterpret_steal<py::object>(v));
    }
    // Asks for one item past n to detect a surplus, so even an endless iterator is read at most n
    // + 1 times.
    PyObject* extra = PyIter_Next(it);
    if (extra) {
        Py_DECREF(extra);
        PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zu)", n);
        throw py::error_already_set();
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    return out;
}

}  // namespace rt
