// Every release of a Python reference compiled into these modules (pybind11's
// included) goes through here. Once exit has begun it first checks that the
// thread still has its thread state, and leaks the reference when it has none:
// that happens while the interpreter ends a thread at exit, on Linux (3.11-3.13)
// by a forced unwind that runs the destructors of our frames without a thread
// state and without the GIL. Touching the object then, even its count, could
// free it under another thread; leaking it is the only legal choice, and the
// process is ending. Before exit begins no thread is ended that way, and a
// release costs one load more than Py_DECREF.
// (rt.hpp includes this before anything else; it is the precompiled header of
// every target, so the macros below are the ones every translation unit sees.)
#pragma once

#include <Python.h>

#include <atomic>

namespace rt {

namespace detail {

// Set by each module library's exit hook (shutdown.cpp): the interpreter runs
// the exit hooks before it starts ending threads. It stays set.
inline std::atomic<bool> exit_began{false};

// True when the calling thread holds the GIL with its own thread state.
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

}  // namespace detail

// False only in a thread being ended at exit: a destructor checks it before it
// calls the C API.
inline bool has_thread_state() noexcept {
    return !detail::exit_began.load(std::memory_order_relaxed) || detail::attached();
}

namespace detail {

inline void release(PyObject* o) noexcept {
    if (has_thread_state()) Py_DECREF(o);
}

inline void release_nullable(PyObject* o) noexcept {
    if (o && has_thread_state()) Py_DECREF(o);
}

}  // namespace detail

}  // namespace rt

#undef Py_DECREF
#define Py_DECREF(op) ::rt::detail::release(_PyObject_CAST(op))
#undef Py_XDECREF
#define Py_XDECREF(op) ::rt::detail::release_nullable(_PyObject_CAST(op))
