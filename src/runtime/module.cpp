// Load rules shared by all five modules: one interpreter per process, one
// module object per process, the body run once.
#include "rt.hpp"

namespace rt {

namespace {

const char* const kInterpreterChange =
    "Interpreter change detected - this module can only be loaded into one interpreter per process.";

// Copies spec.<attr> into the module namespace; a missing attribute is skipped.
void copy_spec_attr(PyObject* spec, PyObject* dict, const char* attr, const char* key, bool skip_none) {
    PyObject* value = PyObject_GetAttrString(spec, attr);
    if (!value) {
        if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
            PyErr_Clear();
            return;
        }
        throw py::error_already_set();
    }
    py::object v = py::reinterpret_steal<py::object>(value);
    if (skip_none && v.is_none()) return;
    if (PyDict_SetItemString(dict, key, v.ptr()) < 0) throw py::error_already_set();
}

}  // namespace

PyObject* init_module(ModuleDef& d, PyObject* (*create)(PyObject*, PyModuleDef*), int (*exec)(PyObject*)) {
    d.slots[0] = {Py_mod_create, reinterpret_cast<void*>(create)};
    d.slots[1] = {Py_mod_exec, reinterpret_cast<void*>(exec)};
    int n = 2;
#ifdef Py_mod_multiple_interpreters
    // Declared so that the import system lets every interpreter reach the
    // create step, which refuses all but the first with the module's own text.
    d.slots[n++] = {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED};
#endif
    d.slots[n] = {0, nullptr};
    d.def = PyModuleDef{PyModuleDef_HEAD_INIT};
    d.def.m_name = d.short_name;
    d.def.m_doc = nullptr;
    d.def.m_size = 0;
    d.def.m_methods = nullptr;
    d.def.m_slots = d.slots;
    return PyModuleDef_Init(&d.def);
}

PyObject* create_step(ModuleDef& d, PyObject* spec) {
    PyInterpreterState* interp = PyInterpreterState_Get();
    int64_t id = PyInterpreterState_GetID(interp);
    if (id < 0) return nullptr;
    if (d.interpreter == -1) {
        d.interpreter = id;
    } else if (d.interpreter != id) {
        PyErr_SetString(PyExc_ImportError, kInterpreterChange);
        return nullptr;
    }
    if (d.module) return Py_NewRef(d.module);
    return guard(
        [&] {
            // pybind11 makes its state the first time a caught error is
            // released; made here, that never happens at the recursion limit
            py::detail::get_internals();
            install_exit_handling();
            py::object name = steal(PyObject_GetAttrString(spec, "name"));
            py::object module = steal(PyModule_NewObject(name.ptr()));
            PyObject* dict = PyModule_GetDict(module.ptr());
            copy_spec_attr(spec, dict, "loader", "__loader__", false);
            copy_spec_attr(spec, dict, "origin", "__file__", false);
            copy_spec_attr(spec, dict, "parent", "__package__", false);
            copy_spec_attr(spec, dict, "submodule_search_locations", "__path__", true);
            return module.release().ptr();
        },
        static_cast<PyObject*>(nullptr));
}

namespace {
// The interpreter takes the module object that the create step hands back
// again for a fresh one: it drops the state block (m_size 0, only a marker)
// without freeing it and allocates another before this step. The one it
// dropped is unreachable now.
void forget_replaced_state(ModuleDef& d, PyObject* module) {
    void* now = PyModule_GetState(module);
    if (d.state && d.state != now) PyMem_Free(d.state);
    d.state = now;
}
}  // namespace

int exec_step(ModuleDef& d, PyObject* module) {
    if (d.module) {
        if (d.module == module) {
            forget_replaced_state(d, module);
            return 0;
        }
        PyErr_Format(PyExc_RuntimeError,
                     "Module '%s' has already been imported. Re-initialisation is not supported.",
                     d.short_name);
        return -1;
    }
    d.module = Py_NewRef(module);
    d.state = PyModule_GetState(module);
    bool entered = false;
    int r = guard(
        [&] {
            PyObject* dict = PyModule_GetDict(module);
            if (!dict) throw py::error_already_set();
            py::object builtins = import_module("builtins");
            if (PyDict_SetItemString(dict, "__builtins__", builtins.ptr()) < 0) throw py::error_already_set();
            PyObject* modules = PyImport_GetModuleDict();
            int has = PyMapping_HasKeyString(modules, d.full_name);
            if (!has) {
                if (PyDict_SetItemString(modules, d.full_name, module) < 0) throw py::error_already_set();
                entered = true;
            }
            Module m{py::reinterpret_borrow<py::object>(module), py::reinterpret_borrow<py::dict>(dict),
                     d.short_name, d.full_name};
            d.body(m);
            return 0;
        },
        -1);
    if (r == 0) return 0;
    // a half-built module must not answer the next import under its full name
    if (entered) {
        py::error_already_set pending;
        PyObject* modules = PyImport_GetModuleDict();
        PyObject* held = PyDict_GetItemString(modules, d.full_name);
        if (held == module && PyDict_DelItemString(modules, d.full_name) < 0) PyErr_Clear();
        pending.restore();
    }
    // forget the object: the next import starts again with a new one
    Py_CLEAR(d.module);
    d.state = nullptr;
    return -1;
}

// ---------------------------------------------------------------- Module

py::object Module::get(const char* name) const {
    PyObject* v = PyDict_GetItemString(ns.ptr(), name);
    if (!v) {
        PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
        throw py::error_already_set();
    }
    return py::reinterpret_borrow<py::object>(v);
}

namespace {

py::object import_level(const Module& m, const char* module, py::handle fromlist) {
    int level = 0;
    while (module[level] == '.') ++level;
    py::str name(module + level);
    PyObject* r = PyImport_ImportModuleLevelObject(name.ptr(), m.ns.ptr(), m.ns.ptr(), fromlist.ptr(), level);
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

// What `from mod import name` does when the attribute is missing: a loaded
// submodule of that name is taken, otherwise ImportError.
py::object import_from(py::handle mod, const char* name) {
    PyObject* v = PyObject_GetAttrString(mod.ptr(), name);
    if (v) return py::reinterpret_steal<py::object>(v);
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
    PyErr_Clear();
    py::object pkgname = getattr_or_none(mod, "__name__");
    if (PyUnicode_Check(pkgname.ptr())) {
        py::str full = f("{}.{}", pkgname, name);
        PyObject* sub = PyDict_GetItemWithError(PyImport_GetModuleDict(), full.ptr());
        if (sub) return py::reinterpret_borrow<py::object>(sub);
        if (PyErr_Occurred()) throw py::error_already_set();
    }
    py::object path = getattr_or_none(mod, "__file__");
    py::str msg = path.is_none() ? f("cannot import name '{}' from '{}' (unknown location)", name, pkgname)
                                 : f("cannot import name '{}' from '{}' ({})", name, pkgname, path);
    py::object exc = py::reinterpret_borrow<py::object>(PyExc_ImportError)(msg, py::arg("name") = pkgname,
                                                                            py::arg("path") = path);
    raise_instance(exc);
}

}  // namespace

py::object Module::import(const char* name, const char* as) const {
    py::object mod = import_level(*this, name, py::none());
    if (as) {
        // `import a.b as c` binds the submodule itself
        PyObject* full = PyImport_ImportModule(name);
        if (!full) throw py::error_already_set();
        ns[as] = py::reinterpret_steal<py::object>(full);
    } else {
        std::string top(name);
        top = top.substr(0, top.find('.'));
        ns[top.c_str()] = mod;
    }
    return mod;
}

py::object Module::from_import(const char* module, std::initializer_list<const char*> names) const {
    py::list fromlist;
    for (const char* n : names) fromlist.append(py::str(n));
    py::object mod = import_level(*this, module, fromlist);
    for (const char* n : names) ns[n] = import_from(mod, n);
    return mod;
}

py::object Module::from_import_as(const char* module, const char* name, const char* as) const {
    py::list fromlist;
    fromlist.append(py::str(name));
    py::object mod = import_level(*this, module, fromlist);
    ns[as] = import_from(mod, name);
    return mod;
}

void Module::star_import(const char* module) const {
    py::list fromlist;
    fromlist.append(py::str("*"));
    py::object mod = import_level(*this, module, fromlist);
    PyObject* all = PyObject_GetAttrString(mod.ptr(), "__all__");
    py::object names;
    bool from_all = true;
    if (all) {
        names = py::reinterpret_steal<py::object>(all);
    } else {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
        PyErr_Clear();
        names = py::list(mod.attr("__dict__").attr("keys")());
        from_all = false;
    }
    for (py::handle n : names) {
        if (!PyUnicode_Check(n.ptr())) {
            type_error(std::string("Item in ") + module + ".__all__ must be str, not " +
                       Py_TYPE(n.ptr())->tp_name);
        }
        if (!from_all && PyUnicode_GetLength(n.ptr()) > 0 && PyUnicode_READ_CHAR(n.ptr(), 0) == '_') continue;
        PyObject* v = PyObject_GetAttr(mod.ptr(), n.ptr());
        if (!v) throw py::error_already_set();
        if (PyDict_SetItem(ns.ptr(), n.ptr(), v) < 0) {
            Py_DECREF(v);
            throw py::error_already_set();
        }
        Py_DECREF(v);
    }
}

}  // namespace rt
