// What every module needs around the C API: owned references, Python's
// comparisons, calls with keywords, `finally` and `with`, and the one
// translation of C++ exceptions into Python errors.
#include <new>
#include <stdexcept>

#include "rt.hpp"

namespace rt {

void set_error_from_current_exception() {
    try {
        throw;
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (const py::builtin_exception& e) {
        e.set_error();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::domain_error& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::invalid_argument& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::length_error& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::out_of_range& e) {
        PyErr_SetString(PyExc_IndexError, e.what());
    } catch (const std::range_error& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::overflow_error& e) {
        PyErr_SetString(PyExc_OverflowError, e.what());
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    }
}

py::error_already_set as_python_error() {
    set_error_from_current_exception();
    return py::error_already_set();
}

py::object steal(PyObject* r) {
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

bool equals(py::handle a, py::handle b) {
    // `if a == b`: no shortcut for identical objects (NaN, or an __eq__ that raises)
    return truthy(steal(PyObject_RichCompare(a.ptr(), b.ptr(), Py_EQ)));
}

bool contains(py::handle container, py::handle item) {
    int r = PySequence_Contains(container.ptr(), item.ptr());
    if (r < 0) throw py::error_already_set();
    return r != 0;
}

py::object call(py::handle f, py::handle args, py::handle kwargs) {
    return steal(PyObject_Call(f.ptr(), args.ptr(), kwargs ? kwargs.ptr() : nullptr));
}

py::object import_module(const char* name) {
    return steal(PyImport_ImportModuleLevel(name, nullptr, nullptr, nullptr, 0));
}

namespace {
// The exception the innermost state holds, without looking through to the
// states below as PyErr_GetHandledException does: inside a generator that is
// the generator's own, which is what PyErr_SetHandledException writes.
PyObject* innermost_handled() {
    PyObject* v = PyThreadState_Get()->exc_info->exc_value;
    return v == Py_None ? nullptr : Py_XNewRef(v);
}
}  // namespace

Handling::Handling(py::handle exc) : saved_(innermost_handled()) { PyErr_SetHandledException(exc.ptr()); }

Handling::~Handling() {
    // a thread ended at exit unwinds through here without a thread state
    if (!has_thread_state()) return;
    PyErr_SetHandledException(saved_);
    Py_XDECREF(saved_);
}

namespace detail {

namespace {
// A special method as the interpreter finds it: on the type's MRO only (never
// on the instance or the metaclass), bound through its descriptor. Empty when
// the type has none.
py::object special(py::handle manager, const char* name) {
    // held: the descriptor may run code that reassigns the manager's __class__
    // or drops the descriptor from the type
    py::object type = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(Py_TYPE(manager.ptr())));
    py::str key(name);
    PyObject* attr = _PyType_Lookup(reinterpret_cast<PyTypeObject*>(type.ptr()), key.ptr());
    if (!attr) {
        if (PyErr_Occurred()) throw py::error_already_set();
        return py::object();
    }
    py::object held = py::reinterpret_borrow<py::object>(attr);
    descrgetfunc get = Py_TYPE(attr)->tp_descr_get;
    if (!get) return held;
    return steal(get(attr, manager.ptr(), type.ptr()));
}

// The lookups run Python (a descriptor's __get__), which may rename the type and
// free the text its tp_name points into: the name is read when the message is made.
[[noreturn]] void not_a_context_manager(py::handle manager, const char* what) {
    PyErr_Format(PyExc_TypeError, "'%.200s' object does not support the context manager protocol%s",
                 Py_TYPE(manager.ptr())->tp_name, what);
    throw py::error_already_set();
}
}  // namespace

ContextMethods context_methods(py::handle manager) {
    py::object enter = special(manager, "__enter__");
    if (!enter) not_a_context_manager(manager, "");
    py::object exit = special(manager, "__exit__");
    if (!exit) not_a_context_manager(manager, " (missed __exit__ method)");
    return {std::move(enter), std::move(exit)};
}

bool exit_with_error(const py::object& exit, const py::error_already_set& e) {
    py::handle value = e.value();
    py::object tb = py::reinterpret_steal<py::object>(PyException_GetTraceback(value.ptr()));
    py::handle type(reinterpret_cast<PyObject*>(Py_TYPE(value.ptr())));
    Handling h(value);
    py::object suppress = steal(PyObject_CallFunctionObjArgs(exit.ptr(), type.ptr(), value.ptr(),
                                                             tb ? tb.ptr() : Py_None, nullptr));
    return truthy(suppress);
}

void exit_cleanly(const py::object& exit) {
    steal(PyObject_CallFunctionObjArgs(exit.ptr(), Py_None, Py_None, Py_None, nullptr));
}

}  // namespace detail

}  // namespace rt
