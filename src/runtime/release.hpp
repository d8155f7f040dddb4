// Every release of a Python reference compiled into these modules (pybind11's
// included) goes through here: it first checks that the thread has its thread
// state, and leaks the reference when it has none. That only happens while the
// interpreter ends a thread at exit: on Linux (3.11-3.13) with a forced unwind
// that runs the destructors of our frames without a thread state and without
// the GIL. Touching the object then, even its count, could free it under
// another thread; leaking it is the only legal choice, and the process is ending.
// (rt.hpp includes this before anything else; it is the precompiled header of
// every target, so the macros below are the ones every translation unit sees.)
#pragma once

#include <Python.h>

namespace rt {

// True when the calling thread holds the GIL with its own thread state. A
// destructor that calls the C API for more than a release checks it first.
inline bool attached() noexcept {
#if PY_VERSION_HEX >= 0x030D0000
    return PyThreadState_GetUnchecked() != nullptr;
#elif PY_VERSION_HEX >= 0x030C0000
    return _PyThreadState_UncheckedGet() != nullptr;
#else
    // 3.11 keeps one current thread state for the whole process: it must be this thread's own
    return PyGILState_Check() != 0;
#endif
}

namespace detail {

inline void release(PyObject* o) noexcept {
    if (attached()) Py_DECREF(o);
}

inline void release_nullable(PyObject* o) noexcept {
    if (o && attached()) Py_DECREF(o);
}

}  // namespace detail

}  // namespace rt

#undef Py_DECREF
#define Py_DECREF(op) ::rt::detail::release(_PyObject_CAST(op))
#undef Py_XDECREF
#define Py_XDECREF(op) ::rt::detail::release_nullable(_PyObject_CAST(op))
