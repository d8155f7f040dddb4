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
    py::str node_tag("Node"), dash("-"), none_text("");
    for (;;) {
        PyObject* raw = PyIter_Next(it.ptr());
        if (!raw) {
            if (PyErr_Occurred()) throw py::error_already_set();
            return py::none();
        }
        auto pair = rt::unpack(py::reinterpret_steal<py::object>(raw), 2);
        const py::object& element = pair[1];
        if (!rt::equals(element.attr("tag"), node_tag)) continue;
        py::object guid = element.attr("get")("guid", none_text).attr("replace")(dash, none_text);
        if (rt::equals(guid, id)) {
            py::object output = element.attr("find")("output0");
            py::object value = output.is_none() ? py::object(py::none()) : output.attr("get")("value");
            element.attr("clear")();
            return value;
        }
        element.attr("clear")();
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
