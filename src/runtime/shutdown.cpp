// Threads the interpreter ends at exit. Once finalization has begun, a thread
// that wants the GIL back is ended where it stands: on Linux (3.11-3.13) by a
// forced unwind through every frame on its stack, on Windows by ExitThread,
// which unwinds nothing. The unwind runs our destructors without a thread state;
// the references they release are leaked (release.hpp), so it runs no Python
// and frees nothing, and the thread ends as a thread running defs would. The
// interpreter runs the exit hooks before it ends any thread: an exit hook of
// ours turns that check on.
//
// One unwind cannot complete: one that has to leave a destructor (noexcept) in
// which Python was running when the thread was ended, say a __del__ that
// sleeps, or pybind11's error deleter, which takes the GIL. The C++ runtime
// calls std::terminate there. Such a thread is parked instead, without the GIL,
// until the process ends (what 3.14 does with every thread it ends this way).
// Nothing is waited for at exit, and native calls made after an exit hook ran
// behave as any call.
#include <chrono>
#include <cstdlib>
#include <exception>
#include <thread>

#include "rt.hpp"

namespace rt {

namespace {

std::terminate_handler previous_handler = nullptr;

bool finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}

[[noreturn]] void on_terminate() {
    if (finalizing() && !detail::attached())
        for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    if (previous_handler) previous_handler();
    std::abort();
}

PyObject* exit_begins(PyObject*, PyObject*) {
    detail::exit_began.store(true);
    Py_RETURN_NONE;
}

PyMethodDef exit_begins_def = {"_native_exit_begins", exit_begins, METH_NOARGS, nullptr};

}  // namespace

void install_exit_handling() {
    static bool installed = false;
    if (installed) return;
    py::object hook = steal(PyCFunction_New(&exit_begins_def, nullptr));
    py::module_::import("atexit").attr("register")(hook);
    previous_handler = std::set_terminate(on_terminate);
    installed = true;
}

}  // namespace rt
