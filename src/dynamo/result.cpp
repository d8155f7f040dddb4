// get_dynamo_result: the value of one output node, read from the XML result by
// a streamed parse that stops at the first matching record.
#include "docs.hpp"
#include "dynamo.hpp"

namespace dynamo {

namespace {

// next(it), with StopIteration when it is exhausted
py::object next_item(const py::object& it) {
    PyObject* item = PyIter_Next(it.ptr());
    if (item) return py::reinterpret_steal<py::object>(item);
    if (!PyErr_Occurred()) PyErr_SetNone(PyExc_StopIteration);
    throw py::error_already_set();
}

py::object interned(const char* name) { return rt::steal(PyUnicode_InternFromString(name)); }

// o.name(args...) without a bound method, as the interpreter calls a method
template <class... Args>
py::object call_method(py::handle o, const py::object& name, const Args&... args) {
    PyObject* stack[] = {o.ptr(), args.ptr()...};
    return rt::steal(PyObject_VectorcallMethod(name.ptr(), stack, 1 + sizeof...(Args), nullptr));
}

// tag == "Node"
bool is_node_tag(const py::object& tag, const py::str& node_tag) {
    if (!PyUnicode_CheckExact(tag.ptr())) return rt::equals(tag, node_tag);
    return PyUnicode_GET_LENGTH(tag.ptr()) == 4 && PyUnicode_CompareWithASCIIString(tag.ptr(), "Node") == 0;
}

// Searches the parse for the first "Node" record whose dash-less guid equals
// `id`; its output0 "value", or None.
py::object search(rt::Call& c, const py::object& file, py::handle id) {
    file.attr("seek")(0);
    py::object parse = c.global("ET").attr("iterparse")(file, py::arg("events") = py::make_tuple("end"));
    py::object it = rt::steal(PyObject_GetIter(parse.ptr()));
    // The first element to close is never a candidate; it is only held. Only
    // records already examined are cleared, so an output0 that closed before
    // its own record keeps its value.
    [[maybe_unused]] py::object first = next_item(it);
    // The loop runs once for every element of the document: its names are
    // interned (lookups hit the type's cache), and the usual types of the
    // pair and the tag are read directly, as the interpreter's own unpacking
    // and str comparison do.
    const py::object tag_name = interned("tag"), get = interned("get"), replace = interned("replace"),
                     clear = interned("clear");
    const py::str node_tag("Node"), guid_name("guid"), dash("-"), none_text("");
    for (;;) {
        PyObject* raw = PyIter_Next(it.ptr());
        if (!raw) {
            if (PyErr_Occurred()) throw py::error_already_set();
            return py::none();
        }
        py::object pair = py::reinterpret_steal<py::object>(raw);
        py::object element = PyTuple_CheckExact(raw) && PyTuple_GET_SIZE(raw) == 2
                                 ? py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(raw, 1))
                                 : rt::unpack(pair, 2)[1];
        py::object tag = rt::steal(PyObject_GetAttr(element.ptr(), tag_name.ptr()));
        if (!is_node_tag(tag, node_tag)) continue;
        py::object guid = call_method(call_method(element, get, guid_name, none_text), replace, dash, none_text);
        if (rt::equals(guid, id)) {
            py::object output = element.attr("find")("output0");
            py::object value = output.is_none() ? py::object(py::none()) : output.attr("get")("value");
            call_method(element, clear);
            return value;
        }
        call_method(element, clear);
    }
}

}  // namespace

rt::Fn get_dynamo_result_fn() {
    return rt::Fn("get_dynamo_result")
        .arg("file", "BinaryIO")
        .arg("id_", "str")
        .returns("str")
        .doc(docs::kGetDynamoResult)
        .impl([](rt::Call& c) -> py::object {
            py::object file = c.arg("file");
            py::object pos = file.attr("tell")();
            py::object value = rt::finally([&] { return search(c, file, c["id_"]); }, [&] { file.attr("seek")(pos); });
            if (value.is_none()) rt::raise(PyExc_ValueError, rt::f("Could not find output Node with id '{}'", c["id_"]));
            return value;
        });
}

}  // namespace dynamo
