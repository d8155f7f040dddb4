// DynamoAnalysis (the job) and DynamoFile (the graph-file editor).
#include "dynamo.hpp"

namespace dynamo {

namespace {

const char* const kAnalysisDoc =
    " ::version(14.17.0)\n\n"
    "    Run a Dynamo graph on a third-party worker with a configured executable. The run is\n"
    "    blocking: when invoked, the executable waits until it has finished. Start the run with\n"
    "    :meth:`~.GenericAnalysis.execute`, with an appropriate timeout (in seconds), and fetch the\n"
    "    output files afterwards with :meth:`~.GenericAnalysis.get_output_file`.\n\n"
    "    Usage:\n\n"
    "    .. code-block:: python\n\n"
    "        files = [\n"
    "            ('input.dyn', dynamo_file.generate()),\n"
    "            ('data.csv', csv_file),\n"
    "        ]\n"
    "        analysis = DynamoAnalysis(files=files, output_filenames=['output.xml'])\n"
    "        analysis.execute(timeout=60)\n"
    "        output_file = analysis.get_output_file('output.xml')\n\n"
    "    Exceptions which can be raised during calculation:\n\n"
    "        - :class:`tessra.errors.ExecutionError`: generic error. Error message provides more information\n    ";

const char* const kAnalysisInitDoc =
    "\n        At least one of the three arguments must be given.\n\n"
    "        :param files: input files, copied into the working directory on the worker before the run. Each\n"
    "            is a tuple (file name, content) with the content a BytesIO or a File, saved under that name.\n"
    "        :param executable_key: key of the executable to run. For security, only executables defined in the\n"
    "            configuration file of the worker can be called, so the key must be defined there.\n"
    "        :param output_filenames: names of the output files sent back after the run, with extension and\n"
    "            relative to the working directory.\n        ";

const char* const kFileDoc =
    "\n    Dynamo file made from an existing input file (.dyn). The values of its input nodes are changed\n"
    "    with :meth:`update`; :meth:`generate` writes the updated file.\n\n"
    "    Usage:\n\n"
    "    .. code-block:: python\n\n"
    "        dynamo_file = DynamoFile(input_file)\n"
    "        output_id = dynamo_file.get_node_id('Area')\n"
    "        dynamo_file.update('Width', 2.5)\n"
    "        input_dyn = dynamo_file.generate()\n    ";

py::object not_found(const py::object& name) {
    rt::raise(PyExc_ValueError, rt::f("Could not find Node with name '{}'", name));
}

// `a == b` as an `if` tests it
bool equals(const py::object& a, py::handle b) {
    PyObject* r = PyObject_RichCompare(a.ptr(), b.ptr(), Py_EQ);
    if (!r) throw py::error_already_set();
    return rt::truthy(py::reinterpret_steal<py::object>(r));
}

}  // namespace

void define_classes(const rt::Module& m) {
    rt::ClassBuilder analysis(m, "DynamoAnalysis", py::make_tuple(m.get("GenericAnalysis")));
    analysis.doc(kAnalysisDoc);
    analysis.attr("_integration", py::str("dynamo"));
    analysis.method(rt::Fn("__init__")
                        .arg("self")
                        .arg("files", "Optional[List[Tuple[str, Union[BytesIO, File]]]]", py::none())
                        .arg("executable_key", "str", py::str("dynamo"))
                        .arg("output_filenames", "List[str]", py::none())
                        .doc(kAnalysisInitDoc)
                        .impl([](rt::Call& c) {
                            c.super_().attr("__init__")(py::arg("files") = c[1], py::arg("executable_key") = c[2],
                                                        py::arg("output_filenames") = c[3]);
                            return py::none();
                        }));
    analysis.build();

    rt::ClassBuilder file(m, "DynamoFile");
    file.doc(kFileDoc);
    file.method(rt::Fn("__init__")
                    .arg("self")
                    .arg("file", "File")
                    .doc("\n        :param file: Dynamo input file (.dyn)\n        ")
                    .impl([](rt::Call& c) {
                        py::object content = c[1].attr("getvalue_binary")();
                        c[0].attr("_data") = c.global("json").attr("loads")(content);
                        return py::none();
                    }));
    file.method(rt::Fn("generate")
                    .arg("self")
                    .returns("File")
                    .doc("\n        Generates the (updated) Dynamo input file.\n\n"
                         "        :return: a new File holding the graph\n        ")
                    .impl([](rt::Call& c) {
                        py::object text =
                            c.global("json").attr("dumps")(c[0].attr("_data"), py::arg("indent") = 2);
                        return c.global("File").attr("from_data")(text.attr("encode")("utf-8"));
                    }));
    file.method(rt::Fn("update")
                    .arg("self")
                    .arg("name", "str")
                    .arg("value", "Any")
                    .returns("None")
                    .doc("\n        Updates the value of the input node with the given name.\n\n"
                         "        :param name: name of the input node\n"
                         "        :param value: the new input value\n        ")
                    .impl([](rt::Call& c) -> py::object {
                        py::object id = c[0].attr("get_node_id")(c[1]);
                        py::object nodes = c[0].attr("_data")[py::str("Nodes")];
                        for (py::handle node : nodes) {
                            if (equals(node[py::str("Id")], id)) {
                                node[py::str("InputValue")] = c[2];
                                return py::none();
                            }
                        }
                        return not_found(c.arg(1));
                    }));
    file.method(rt::Fn("get_node_id")
                    .arg("self")
                    .arg("name", "str")
                    .returns("str")
                    .doc("\n        Retrieves the unique node id by name.\n\n"
                         "        :param name: name of the node\n"
                         "        :return: the node's identifier\n        ")
                    .impl([](rt::Call& c) -> py::object {
                        py::object views = c[0].attr("_data")[py::str("View")][py::str("NodeViews")];
                        for (py::handle view : views) {
                            if (equals(view[py::str("Name")], c[1])) return view[py::str("Id")];
                        }
                        return not_found(c.arg(1));
                    }));
    file.build();
}

}  // namespace dynamo
