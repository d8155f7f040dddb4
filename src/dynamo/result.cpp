// get_dynamo_result: the value of one output node, read from the XML result by
// a streamed parse that stops at the first matching record.
#include "dynamo.hpp"

namespace dynamo {

namespace {

const char* const kDoc =
    "\n    Extracts results from a Dynamo output file (.xml) by means of a node id.\n\n"
    "    Usage with the BytesIO returned by the analysis:\n\n"
    "    .. code-block:: python\n\n"
    "        output_id = dynamo_file.get_node_id('Area')\n"
    "        output_file = analysis.get_output_file(filename='output.xml')\n"
    "        area = get_dynamo_result(output_file, id_=output_id)\n\n"
    "    Usage with a File (``as_file=True``):\n\n"
    "    .. code-block:: python\n\n"
    "        output_file = analysis.get_output_file(filename='output.xml', as_file=True)\n"
    "        with output_file.open_binary() as f:\n"
    "            area = get_dynamo_result(f, id_=output_id)\n\n"
    "    :param file: Dynamo output file (.xml), a binary stream that supports tell and seek\n"
    "    :param id_: unique id of the output result node, see :meth:`DynamoFile.get_node_id`\n"
    "    :return: the value of the node's first output, as text\n    ";

bool equals(const py::object& a, py::handle b) {
    PyObject* r = PyObject_RichCompare(a.ptr(), b.ptr(), Py_EQ);
    if (!r) throw py::error_already_set();
    return rt::truthy(py::reinterpret_steal<py::object>(r));
}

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
    py::object it = py::reinterpret_steal<py::object>(PyObject_GetIter(parse.ptr()));
    if (!it) throw py::error_already_set();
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
        if (!equals(element.attr("tag"), node_tag)) continue;
        py::object guid = element.attr("get")("guid", none_text).attr("replace")(dash, none_text);
        if (equals(guid, id)) {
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
        .doc(kDoc)
        .impl([](rt::Call& c) {
            py::object file = c.arg(0);
            py::object pos = file.attr("tell")();
            py::object value = rt::finally([&] { return search(c, file, c[1]); }, [&] { file.attr("seek")(pos); });
            if (value.is_none()) rt::raise(PyExc_ValueError, rt::f("Could not find output Node with id '{}'", c[1]));
            return value;
        });
}

}  // namespace dynamo
