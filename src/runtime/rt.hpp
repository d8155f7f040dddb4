// The small runtime every module is built on: module load rules, native
// functions that look like Python-defined ones, class statements run through
// the metaclass protocol, and f-string style messages.
#pragma once

#include "release.hpp"  // before pybind11: its releases go through it too

#include <pybind11/pybind11.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace rt {

// ---------------------------------------------------------------- errors

// Sets the Python error and throws, so C++ unwinding carries it to the entry point.
[[noreturn]] void raise(py::handle exc_type, py::handle message);
[[noreturn]] void raise(py::handle exc_type, const std::string& message);
// `raise exc`: an instance, or a class called without arguments; TypeError for anything else
[[noreturn]] void raise_instance(py::handle exc);
// `raise exc_type(message) from None`
[[noreturn]] void raise_from_none(py::handle exc_type, py::handle message);
// `raise exc_type(message) from cause`; the context is the exception being handled
[[noreturn]] void raise_from(py::handle exc_type, py::handle message, py::handle cause);
[[noreturn]] void type_error(const std::string& message);
[[noreturn]] void value_error(const std::string& message);

// The test of an `except <clause>:` clause, given the value its expression
// evaluated to (for a name: Call::global, as a def evaluates it, never a fixed
// class). TypeError, as in a def, when that value is neither an exception class
// nor a tuple of them; called inside rt::try_except's clause, that TypeError
// chains to the caught error. Every native except clause goes through here.
bool matches(const py::error_already_set& e, py::handle clause);

// The one translation of a C++ exception into the pending Python error; call
// it only inside a `catch` block. Only std::exception is ever caught by the
// runtime, so a forced unwind (the interpreter ending a thread at exit) passes
// through every frame untouched.
void set_error_from_current_exception();

// Runs `f` at a boundary where control returns to C: any C++ exception
// becomes the pending Python error and `failed` is returned.
template <class F, class R>
R guard(F&& f, R failed) {
    try {
        return f();
    } catch (const std::exception&) {
        set_error_from_current_exception();
        return failed;
    }
}

// ---------------------------------------------------------------- text

py::str str(py::handle o);
py::str repr(py::handle o);
// format(o, '') as an f-string placeholder does
py::str format(py::handle o);

namespace detail {
inline py::object as_object(py::handle h) { return py::reinterpret_borrow<py::object>(h); }
inline py::object as_object(const py::object& o) { return o; }
inline py::object as_object(const char* s) { return py::str(s); }
inline py::object as_object(const std::string& s) { return py::str(s); }
inline py::object as_object(long long v) { return py::int_(v); }
inline py::object as_object(long v) { return py::int_(v); }
inline py::object as_object(int v) { return py::int_(v); }
inline py::object as_object(std::size_t v) { return py::int_(v); }
inline py::object as_object(double v) { return py::float_(v); }
py::str fmt_impl(const char* tmpl, const std::vector<py::object>& args);
}  // namespace detail

// f"..." with `{}` placeholders: each argument rendered by format(x, '').
// Literal braces are written as `{{` and `}}`.
template <typename... A>
py::str f(const char* tmpl, A&&... args) {
    std::vector<py::object> v{detail::as_object(std::forward<A>(args))...};
    return detail::fmt_impl(tmpl, v);
}

// ---------------------------------------------------------------- module

struct Module {
    py::object module;
    py::dict ns;
    const char* short_name;
    const char* full_name;

    void set(const char* name, py::handle value) const { ns[name] = value; }
    py::object get(const char* name) const;
    // `import name` bound as `as` (or the top-level name)
    py::object import(const char* name, const char* as = nullptr) const;
    // `from <module> import a, b` (module may be relative: ".x", "..y"),
    // binding each name; returns the imported module.
    py::object from_import(const char* module, std::initializer_list<const char*> names) const;
    py::object from_import_as(const char* module, const char* name, const char* as) const;
    // `from <module> import *`
    void star_import(const char* module) const;
};

struct ModuleDef {
    PyModuleDef def;  // first member: recovered from the PyModuleDef* the interpreter hands back
    PyModuleDef_Slot slots[4];
    const char* short_name;
    const char* full_name;
    void (*body)(const Module&);
    int64_t interpreter = -1;
    PyObject* module = nullptr;  // strong reference once the body ran
    void* state = nullptr;       // the module state block the interpreter gave it last
};

PyObject* create_step(ModuleDef& d, PyObject* spec);
int exec_step(ModuleDef& d, PyObject* module);
PyObject* init_module(ModuleDef& d, PyObject* (*create)(PyObject*, PyModuleDef*), int (*exec)(PyObject*));

}  // namespace rt

// Defines PyInit_<NAME>, the library's only export.
#define RT_MODULE(NAME, FULL_NAME, BODY)                                                     \
    static rt::ModuleDef NAME##_rt_def{{}, {}, #NAME, FULL_NAME, BODY};                      \
    static PyObject* NAME##_rt_create(PyObject* spec, PyModuleDef*) {                        \
        return rt::create_step(NAME##_rt_def, spec);                                         \
    }                                                                                        \
    static int NAME##_rt_exec(PyObject* m) { return rt::exec_step(NAME##_rt_def, m); }       \
    PyMODINIT_FUNC PyInit_##NAME(void) {                                                     \
        return rt::init_module(NAME##_rt_def, NAME##_rt_create, NAME##_rt_exec);             \
    }

namespace rt {

// ---------------------------------------------------------------- C API

// Owns a new reference returned by the C API; null means a Python error is pending.
py::object steal(PyObject* r);
// a == b, and `item in container`, by Python's rules (exceptions propagate)
bool equals(py::handle a, py::handle b);
bool contains(py::handle container, py::handle item);
// f(*args, **kwargs)
py::object call(py::handle f, py::handle args, py::handle kwargs);
// The module of that absolute name, imported by the import system itself: not
// through the `__import__` of whatever builtins the calling frame runs with.
py::object import_module(const char* name);

// Makes `exc` the exception being handled (as inside an `except` or
// `finally` block) until the scope ends, so that an error raised meanwhile gets
// it as __context__ by the interpreter's own rule. Like the block, it changes
// only the innermost exception state (a generator's or coroutine's own while
// one runs) and gives back exactly what that state held.
class Handling {
public:
    explicit Handling(py::handle exc);
    ~Handling();
    Handling(const Handling&) = delete;
    Handling& operator=(const Handling&) = delete;

private:
    PyObject* saved_;
};

// The error a caught C++ exception stands for, as a Python error object.
py::error_already_set as_python_error();

namespace detail {
template <class T>
struct is_accessor : std::false_type {};
template <class P>
struct is_accessor<py::detail::accessor<P>> : std::true_type {};
// An accessor (`x.attr("a")`, `x["k"]`) refers to the temporaries of the
// expression that made it: it is never handed out of a block.
template <class T>
inline constexpr bool is_result = !is_accessor<std::remove_cvref_t<T>>::value;
}  // namespace detail

// `try: body() except: clause(e)`: the clause runs with the caught error as
// the exception being handled, so that what it raises (the lookup of the class
// it tests included) chains to that error as in an `except` block. The clause
// re-raises with `throw;`.
template <class Body, class Clause>
auto try_except(Body&& body, Clause&& clause) -> decltype(body()) {
    static_assert(detail::is_result<decltype(body())>, "a block returns an object, not an accessor");
    try {
        return body();
    } catch (const std::exception& original) {
        py::error_already_set caught = as_python_error();
        try {
            Handling h(caught.value());
            return clause(static_cast<const py::error_already_set&>(caught));
        } catch (const std::exception& raised) {
            // `throw;` re-raises the error, which `caught` holds now
            if (&raised == &original) throw caught;
            throw;
        }
    }
}

// `try: body() finally: cleanup()`
template <class Body, class Cleanup>
auto finally(Body&& body, Cleanup&& cleanup) -> decltype(body()) {
    static_assert(detail::is_result<decltype(body())>, "a block returns an object, not an accessor");
    if constexpr (std::is_void_v<decltype(body())>) {
        finally([&] { return (body(), 0); }, cleanup);
    } else {
        std::optional<decltype(body())> result;
        try {
            result.emplace(body());
        } catch (const std::exception&) {
            py::error_already_set failure = as_python_error();
            {
                Handling h(failure.value());
                cleanup();
            }
            throw failure;
        }
        cleanup();
        return std::move(*result);
    }
}

namespace detail {
struct ContextMethods {
    py::object enter, exit;
};
ContextMethods context_methods(py::handle manager);
// __exit__(type, value, traceback) for the error; true when it suppresses it
bool exit_with_error(const py::object& exit, const py::error_already_set& e);
void exit_cleanly(const py::object& exit);
}  // namespace detail

// `with manager as value: body(value)`. __exit__ runs on every way out and
// sees the error; when it suppresses it, the result is None.
template <class Body>
py::object with(py::handle manager, Body&& body) {
    static_assert(detail::is_result<decltype(body(std::declval<py::object&>()))>,
                  "a block returns an object, not an accessor");
    detail::ContextMethods cm = detail::context_methods(manager);
    py::object value = steal(PyObject_CallNoArgs(cm.enter.ptr()));
    py::object result;
    std::optional<py::error_already_set> failure;
    try {
        if constexpr (std::is_void_v<decltype(body(value))>) {
            body(value);
            result = py::none();
        } else {
            result = body(value);
        }
    } catch (const std::exception&) {
        failure.emplace(as_python_error());
    }
    if (!failure) {
        detail::exit_cleanly(cm.exit);
        return result;
    }
    if (detail::exit_with_error(cm.exit, *failure)) return py::none();
    throw *failure;
}

// ---------------------------------------------------------------- functions

struct Call;
using Impl = std::function<py::object(Call&)>;

enum class Kind { Positional, KeywordOnly, VarArgs, VarKeywords };

struct Param {
    std::string name;
    Kind kind;
    std::optional<std::string> annotation;
    py::object default_;  // empty: no default
};

// Declares a function the way a `def` statement would.
class Fn {
public:
    explicit Fn(std::string name) : name_(std::move(name)) {}
    Fn& arg(const char* name, const char* annotation = nullptr);
    Fn& arg(const char* name, const char* annotation, py::object default_);
    Fn& kwonly(const char* name, const char* annotation = nullptr);
    Fn& kwonly(const char* name, const char* annotation, py::object default_);
    Fn& varargs(const char* name, const char* annotation = nullptr);
    Fn& varkw(const char* name, const char* annotation = nullptr);
    Fn& returns(std::string annotation) {
        returns_ = std::move(annotation);
        return *this;
    }
    Fn& doc(std::string text) {
        doc_ = std::move(text);
        return *this;
    }
    // The body returns exactly py::object: a pybind11 accessor (`x.attr("a")`,
    // `x["k"]`) handed back instead would refer to temporaries of the return
    // statement that are gone once the caller converts it.
    template <class F>
    Fn& impl(F&& f) {
        static_assert(std::is_same_v<std::invoke_result_t<F&, Call&>, py::object>,
                      "a function body returns py::object (declare the lambda `-> py::object`)");
        impl_ = Impl(std::forward<F>(f));
        return *this;
    }

    const std::string& name() const { return name_; }
    // A function object whose globals are the module namespace.
    py::object make(const Module& m, const std::string& qualname) const;
    py::object make(const Module& m) const { return make(m, name_); }

private:
    friend struct FnData;
    std::string name_;
    void add(const char* name, Kind kind, const char* annotation, py::object default_);
    std::vector<Param> params_;
    std::optional<std::string> returns_;
    std::optional<std::string> doc_;
    Impl impl_;
};

// The bound arguments of one call. Bodies read them by parameter name; the
// names are resolved through a table made once, when the function is made.
struct Call {
    PyObject* function;      // the native function object (borrowed)
    PyObject* const* slots;  // bound values (borrowed from the frame below)
    std::size_t count;

    py::handle operator[](std::string_view name) const;
    py::object arg(std::string_view name) const { return py::reinterpret_borrow<py::object>((*this)[name]); }
    // no reads by slot number: c[0] would otherwise turn into a null name
    template <class I>
        requires std::is_integral_v<I>
    py::handle operator[](I) const = delete;
    template <class I>
        requires std::is_integral_v<I>
    py::object arg(I) const = delete;
    // the first parameter of a method
    py::handle self() const;
    // A global name looked up now, as a def does: the module namespace, then
    // the builtins the function kept from its module when it was made (NameError
    // when missing; an error raised by the lookup itself propagates).
    py::object global(const char* name) const;
    // raise <global error class>(message)
    [[noreturn]] void raise(const char* error_class, py::handle message) const;
    // The class that defined this function (zero-argument super()).
    py::object defining_class() const;
    // super(defining_class, args[0]), `super` looked up as a global name
    py::object super_() const;
};

// The calling thread's stack: [low, high), stacks growing down from high on
// every target; both 0 when the system does not tell.
struct StackBounds {
    std::uintptr_t low = 0, high = 0;
};
StackBounds thread_stack_bounds();

// Installs, once per module library, the handling of threads the interpreter
// ends at exit (see shutdown.cpp).
void install_exit_handling();

// Gives a function the `__class__` cell of the class statement that defines it
// (for super()); the class creation fills the cell.
void set_class_cell(py::handle function, py::handle cell);
bool is_native_function(py::handle o);

// ---------------------------------------------------------------- classes

// Runs a class statement: types.prepare_class, namespace filled in order,
// then metaclass(name, bases, namespace).
class ClassBuilder {
public:
    ClassBuilder(const Module& m, const char* name, py::tuple bases = py::tuple(),
                 py::object metaclass = py::object(), const char* outer_qualname = nullptr);
    ClassBuilder& doc(const char* text);
    ClassBuilder& attr(const char* name, py::handle value);
    ClassBuilder& method(const Fn& fn);
    ClassBuilder& abstract_method(const Fn& fn);
    ClassBuilder& property(const Fn& getter);
    ClassBuilder& abstract_property(const Fn& getter);
    ClassBuilder& staticmethod(const Fn& fn);
    ClassBuilder& classmethod(const Fn& fn);
    ClassBuilder& static_abstract(const Fn& fn);
    py::object namespace_() const { return ns_; }
    const std::string& qualname() const { return qualname_; }
    // Creates the class; binds it in the module namespace unless `bind` is false.
    py::object build(bool bind = true);

private:
    py::object function(const Fn& fn);
    const Module& m_;
    std::string name_, qualname_;
    py::tuple bases_;
    py::object meta_, ns_, kwds_;
    std::vector<py::object> functions_;
};

// An Enum class statement: annotations first, then the members in order.
struct Member {
    const char* name;
    py::object value;
};
py::object make_enum(const Module& m, const char* name, const std::vector<Member>& members,
                     py::dict annotations, const char* outer_qualname = nullptr, bool bind = true);

// ---------------------------------------------------------------- helpers

// A name of the interpreter's builtins module, for definition time (a module
// or class body); function bodies look names up with Call::global, as a def does.
py::object builtin(const char* name);
py::object getattr_or_none(py::handle o, const char* name);
// Python's truth test, exceptions propagate
bool truthy(py::handle o);
// isinstance with the class given as an object
bool isinstance(py::handle o, py::handle cls);
// Unpacks any iterable into exactly n items, with Python's ValueError texts.
std::vector<py::object> unpack(py::handle iterable, std::size_t n);

}  // namespace rt
