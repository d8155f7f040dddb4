// Test-only module: one small native function per runtime primitive, each
// standing for the def of the same name in twins.py (the comment above each).
#include "rt.hpp"

namespace {

using rt::Call;
using rt::Fn;

void body(const rt::Module& m) {
    // def in_finally(body, cleanup):
    //     try: return body()
    //     finally: cleanup()
    m.set("in_finally", Fn("in_finally").arg("body").arg("cleanup").impl([](Call& c) -> py::object {
        return rt::finally([&]() -> py::object { return c["body"](); }, [&] { c["cleanup"](); });
    }).make(m));

    // def in_with(manager, body):
    //     with manager as value: return body(value)
    m.set("in_with", Fn("in_with").arg("manager").arg("body").impl([](Call& c) -> py::object {
        return rt::with(c["manager"], [&](const py::object& value) -> py::object { return c["body"](value); });
    }).make(m));

    // def in_except(body, handler):
    //     try: return body()
    //     except ValueError as e: return handler(e)
    m.set("in_except", Fn("in_except").arg("body").arg("handler").impl([](Call& c) -> py::object {
        return rt::try_except([&]() -> py::object { return c["body"](); },
                              [&](const py::error_already_set& e) -> py::object {
                                  if (!rt::matches(e, c.global("ValueError"))) throw;
                                  return c["handler"](e.value());
                              });
    }).make(m));

    // def raise_from(body):
    //     try: body()
    //     except ValueError as e: raise KeyError("from") from e
    m.set("raise_from", Fn("raise_from").arg("body").impl([](Call& c) -> py::object {
        return rt::try_except([&]() -> py::object { return c["body"](); },
                              [&](const py::error_already_set& e) -> py::object {
                                  if (!rt::matches(e, c.global("ValueError"))) throw;
                                  rt::raise_from(c.global("KeyError"), py::str("from"), e.value());
                              });
    }).make(m));

    // def raise_from_none(body):
    //     try: body()
    //     except ValueError: raise KeyError("none") from None
    m.set("raise_from_none", Fn("raise_from_none").arg("body").impl([](Call& c) -> py::object {
        return rt::try_except([&]() -> py::object { return c["body"](); },
                              [&](const py::error_already_set& e) -> py::object {
                                  if (!rt::matches(e, c.global("ValueError"))) throw;
                                  rt::raise_from_none(c.global("KeyError"), py::str("none"));
                              });
    }).make(m));

    // def read_name():
    //     return len
    m.set("read_name", Fn("read_name").impl([](Call& c) -> py::object { return c.global("len"); }).make(m));

    // def recurse(n):
    //     return recurse(n - 1) + 1 if n else 0
    m.set("recurse", Fn("recurse").arg("n").impl([](Call& c) -> py::object {
        if (!rt::truthy(c["n"])) return py::int_(0);
        py::object less = rt::steal(PyNumber_Subtract(c["n"].ptr(), py::int_(1).ptr()));
        py::object below = c.global("recurse")(less);
        return rt::steal(PyNumber_Add(below.ptr(), py::int_(1).ptr()));
    }).make(m));

    // def make_class(base):
    //     class Made(base):
    //         def __init__(self):
    //             super().__init__()
    //             self.made = True
    //     return Made
    m.set("make_class", Fn("make_class").arg("base").impl([m](Call& c) -> py::object {
        rt::ClassBuilder b(m, "Made", py::make_tuple(c["base"]), py::object(), "make_class.<locals>");
        b.method(Fn("__init__").arg("self").impl([](Call& c) -> py::object {
            c.super_().attr("__init__")();
            c.self().attr("made") = py::bool_(true);
            return py::none();
        }));
        return b.build(false);
    }).make(m));
}

}  // namespace

RT_MODULE(runtime_probe, "runtime_probe", body)
