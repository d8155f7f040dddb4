// Class statements run through the interpreter's class-creation protocol.
#include "rt.hpp"

namespace rt {

namespace {
py::object types_module() { return import_module("types"); }
py::object abstractmethod() { return import_module("abc").attr("abstractmethod"); }
}  // namespace

// Carries out the first half of a class statement: `prepare_class` settles the metaclass and calls
// its `__prepare__`, and the methods below then fill the namespace until `build` creates the
// class.
ClassBuilder::ClassBuilder(const Module& m, const char* name, py::tuple bases, py::object metaclass,
                           const char* outer_qualname)
    : m_(m), name_(name), bases_(std::move(bases)) {
    qualname_ = outer_qualname ? std::string(outer_qualname) + "." + name : std::string(name);
    py::dict kw;
    // Without an explicit metaclass it is derived from the bases, which is how make_enum gets
    // Enum's own.
    if (metaclass) kw["metaclass"] = metaclass;
    py::tuple prepared = types_module().attr("prepare_class")(name, bases_, kw);
    meta_ = prepared[0];
    ns_ = prepared[1];
    kwds_ = prepared[2];
    ns_["__module__"] = m.get("__name__");
    ns_["__qualname__"] = py::str(qualname_);
}

ClassBuilder& ClassBuilder::doc(const char* text) {
    ns_["__doc__"] = text ? py::object(py::str(text)) : py::object(py::none());
    return *this;
}

ClassBuilder& ClassBuilder::attr(const char* name, py::handle value) {
    // Goes through the namespace's item assignment, so a special mapping from `__prepare__`, such
    // as the one enum uses, sees each name in order.
    ns_[name] = value;
    return *this;
}

py::object ClassBuilder::function(const Fn& fn) {
    py::object f = fn.make(m_, qualname_ + "." + fn.name());
    // Remembered so that `build` can give each function the class cell that super() depends on.
    functions_.push_back(f);
    return f;
}

ClassBuilder& ClassBuilder::method(const Fn& fn) {
    ns_[fn.name().c_str()] = function(fn);
    return *this;
}

ClassBuilder& ClassBuilder::abstract_method(const Fn& fn) {
    ns_[fn.name().c_str()] = abstractmethod()(function(fn));
    return *this;
}

ClassBuilder& ClassBuilder::property(const Fn& getter) {
    ns_[getter.name().c_str()] = builtin("property")(function(getter));
    return *this;
}

ClassBuilder& ClassBuilder::abstract_property(const Fn& getter) {
    // The abstract mark has to be on the getter before it is wrapped, since a property reports
    // itself abstract when its getter is.
    ns_[getter.name().c_str()] = builtin("property")(abstractmethod()(function(getter)));
    return *this;
}

ClassBuilder& ClassBuilder::staticmethod(const Fn& fn) {
    ns_[fn.name().c_str()] = builtin("staticmethod")(function(fn));
    return *this;
}

ClassBuilder& ClassBuilder::static_abstract(const Fn& fn) {
    ns_[fn.name().c_str()] = builtin("staticmethod")(abstractmethod()(function(fn)));
    return *this;
}

ClassBuilder& ClassBuilder::classmethod(const Fn& fn) {
    ns_[fn.name().c_str()] = builtin("classmethod")(function(fn));
    return *this;
}

py::object ClassBuilder::build(bool bind) {
    // as a class statement whose methods use super(): type.__new__ fills the
    // cell, before __set_name__ and the bases' __init_subclass__ run
    py::object cell;
    // One empty cell is shared by the functions and passed as `__classcell__`; type.__new__ puts
    // the new class in it. A class without functions needs none.
    if (!functions_.empty()) {
        cell = steal(PyCell_New(nullptr));
        for (auto& f : functions_) set_class_cell(f, cell);
        ns_["__classcell__"] = cell;
    }
    functions_.clear();
    PyObject* kw = py::len(kwds_) ? kwds_.ptr() : nullptr;
    py::str name(name_);
    py::tuple args = py::make_tuple(name, bases_, ns_);
    py::object result = steal(PyObject_Call(meta_.ptr(), args.ptr(), kw));
    // A metaclass may return something that is not a type, and then the cell is not checked.
    // Otherwise it must hold exactly the class returned, or super() inside the methods would work
    // on a different one.
    if (cell && PyType_Check(result.ptr())) {
        // held: the message's repr() may run code that empties the cell
        py::object filled = py::reinterpret_borrow<py::object>(PyCell_GET(cell.ptr()));
        if (!filled) {
            PyErr_Format(PyExc_RuntimeError,
                         "__class__ not set defining %.200R as %.200R. Was __classcell__ propagated to type.__new__?",
                         name.ptr(), result.ptr());
            throw py::error_already_set();
        }
        if (filled.ptr() != result.ptr()) {
            PyErr_Format(PyExc_TypeError, "__class__ set to %.200R defining %.200R as %.200R", filled.ptr(), name.ptr(),
                         result.ptr());
            throw py::error_already_set();
        }
    }
    // With `bind` false the caller alone receives the class, as for one nested in another.
    if (bind) m_.set(name_.c_str(), result);
    return result;
}

py::object make_enum(const Module& m, const char* name, const std::vector<Member>& members, py::dict annotations,
                     const char* outer_qualname, bool bind) {
    py::object Enum = import_module("enum").attr("Enum");
    ClassBuilder b(m, name, py::make_tuple(Enum), py::object(), outer_qualname);
    b.attr("__annotations__", annotations);
    // Enum keeps definition order, and a member whose value equals an earlier one becomes an alias
    // of it.
    for (const Member& mem : members) b.attr(mem.name, mem.value);
    return b.build(bind);
}

}  // namespace rt
