// DynamoAnalysis (the job) and DynamoFile (the graph-file editor).
#include "docs.hpp"
#include "dynamo.hpp"

namespace dynamo {

namespace {

// Always raises; the return type only lets callers write `return not_found(...)` as the last
// statement of a lambda that must return an object.
py::object not_found(py::handle name) {
    rt::raise(PyExc_ValueError, rt::f("Could not find Node with name '{}'", name));
}

}  // namespace

void define_classes(const rt::Module& m) {
    rt::ClassBuilder analysis(m, "DynamoAnalysis", py::make_tuple(m.get("GenericAnalysis")));
    analysis.doc(docs::kAnalysis);
    analysis.attr("_integration", py::str("dynamo"));
    analysis.method(rt::Fn("__init__")
                        .arg("self")
                        .arg("files", "Optional[List[Tuple[str, Union[BytesIO, File]]]]", py::none())
                        .arg("executable_key", "str", py::str("dynamo"))
                        .arg("output_filenames", "List[str]", py::none())
                        .doc(docs::kAnalysisInit)
                        .impl([](rt::Call& c) -> py::object {
                            c.super_().attr("__init__")(py::arg("files") = c["files"],
                                                        py::arg("executable_key") = c["executable_key"],
                                                        py::arg("output_filenames") = c["output_filenames"]);
                            return py::none();
                        }));
    analysis.build();

    rt::ClassBuilder file(m, "DynamoFile");
    file.doc(docs::kFile);
    file.method(rt::Fn("__init__")
                    .arg("self")
                    .arg("file", "File")
                    .doc(docs::kFileInit)
                    .impl([](rt::Call& c) -> py::object {
                        py::object content = c["file"].attr("getvalue_binary")();
                        // The parsed graph is the object's whole state: update changes it in
                        // place, get_node_id searches it and generate serialises it.
                        c.self().attr("_data") = c.global("json").attr("loads")(content);
                        return py::none();
                    }));
    file.method(rt::Fn("generate")
                    .arg("self")
                    .returns("File")
                    .doc(docs::kFileGenerate)
                    .impl([](rt::Call& c) -> py::object {
                        py::object text =
                            c.global("json").attr("dumps")(c.self().attr("_data"), py::arg("indent") = 2);
                        return c.global("File").attr("from_data")(text.attr("encode")("utf-8"));
                    }));
    file.method(rt::Fn("update")
                    .arg("self")
                    .arg("name", "str")
                    .arg("value", "Any")
                    .returns("None")
                    .doc(docs::kFileUpdate)
                    .impl([](rt::Call& c) -> py::object {
                        // Goes through the Python attribute, so a subclass that overrides
                        // get_node_id also changes which node is updated. An unknown name raises
                        // there, before anything is modified.
                        py::object id = c.self().attr("get_node_id")(c["name"]);
                        py::object nodes = c.self().attr("_data")[py::str("Nodes")];
                        for (py::handle node : nodes) {
                            if (rt::equals(node[py::str("Id")], id)) {
                                // Stores the caller's object itself and stops at the first
                                // matching node. An "InputValue" key is added if the node had
                                // none.
                                node[py::str("InputValue")] = c["value"];
                                return py::none();
                            }
                        }
                        // Reached when the view section knows the name but no entry of "Nodes"
                        // carries its id.
                        return not_found(c["name"]);
                    }));
    file.method(rt::Fn("get_node_id")
                    .arg("self")
                    .arg("name", "str")
                    .returns("str")
                    .doc(docs::kFileGetNodeId)
                    .impl([](rt::Call& c) -> py::object {
                        py::handle name = c["name"];
                        // Names are read from the view section, whereas input values live under
                        // "Nodes"; the shared "Id" links the two. A graph without "View" or
                        // "NodeViews" fails with Python's KeyError rather than the ValueError
                        // below.
                        py::object views = c.self().attr("_data")[py::str("View")][py::str("NodeViews")];
                        for (py::handle view : views) {
                            if (rt::equals(view[py::str("Name")], name)) return view[py::str("Id")];
                        }
                        return not_found(name);
                    }));
    file.build();
}

}  // namespace dynamo
