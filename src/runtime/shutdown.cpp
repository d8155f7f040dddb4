// Native calls on threads the interpreter ends at exit. Until 3.14 a daemon
// thread that wants the GIL back after finalization began is ended by a forced
// unwind, whose destructors would release Python objects without a thread
// state. So at exit the native calls in flight are let finish first, and a
// thread that starts one afterwards waits, without the GIL, for the process to end.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "rt.hpp"

namespace rt {

namespace {

// long enough for any ordinary call to finish, short enough not to hold up an exit for long
constexpr auto kDrainBound = std::chrono::seconds(5);

std::atomic<std::size_t> in_flight{0};
std::atomic<bool> exiting{false};
std::thread::id draining;
std::mutex mu;
std::condition_variable drained;

[[noreturn]] void wait_for_the_end() {
    PyEval_SaveThread();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

PyObject* drain(PyObject*, PyObject*) {
    {
        std::lock_guard<std::mutex> lock(mu);
        draining = std::this_thread::get_id();
        exiting = true;
    }
    // the lock is never held while waiting for the GIL: callers take it holding the GIL
    Py_BEGIN_ALLOW_THREADS;
    {
        std::unique_lock<std::mutex> lock(mu);
        drained.wait_for(lock, kDrainBound, [] { return in_flight.load() == 0; });
    }
    Py_END_ALLOW_THREADS;
    Py_RETURN_NONE;
}

PyMethodDef drain_def = {"_drain_native_calls", drain, METH_NOARGS, nullptr};

}  // namespace

NativeCall::NativeCall() {
    in_flight.fetch_add(1);
    if (exiting.load()) {
        bool other;
        {
            std::lock_guard<std::mutex> lock(mu);
            other = draining != std::this_thread::get_id();
        }
        if (other) {
            leave();
            wait_for_the_end();
        }
    }
}

void NativeCall::leave() {
    if (in_flight.fetch_sub(1) == 1 && exiting.load()) {
        std::lock_guard<std::mutex> lock(mu);
        drained.notify_all();
    }
}

void install_exit_drain() {
    static bool installed = false;
    if (installed) return;
    py::object fn = steal(PyCFunction_New(&drain_def, nullptr));
    py::module_::import("atexit").attr("register")(fn);
    installed = true;
}

}  // namespace rt
