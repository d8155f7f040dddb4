// tessra.external.ramvex: the Ramvex external-program job.
#include "docs.hpp"
#include "rt.hpp"

namespace {

// Defines RamvexAnalysis, an ExternalProgram job that sends its input file as base64 text and
// hands back the output file. The constructor stores the input, _generate_job_content encodes it
// into a _JobContent, and get_output_file unpacks the result content. _handle_execution_error
// turns a known message into an ExecutionError. The imports come before the class because its base
// is read from the module, and the methods look up the other imported names through c.global.
void body(const rt::Module& m) {
    m.import("base64");
    m.from_import("io", {"BytesIO"});
    m.from_import("typing", {"Optional", "Union"});
    m.from_import(".external_program", {"ExternalProgram", "_JobContent", "_get_file_body"});
    m.from_import("..core", {"File"});
    m.from_import("..errors", {"ExecutionError"});
    py::list all;
    all.append("RamvexAnalysis");
    m.set("__all__", all);

    rt::ClassBuilder cls(m, "RamvexAnalysis", py::make_tuple(m.get("ExternalProgram")));
    cls.doc(workers::docs::kRamvexAnalysis);
    cls.method(rt::Fn("__init__")
                   .arg("self")
                   .arg("input_file", "Union[BytesIO, File]")
                   .doc(workers::docs::kRamvexInit)
                   .impl([](rt::Call& c) -> py::object {
                       c.self().attr("input_file") = c["input_file"];
                       c.super_().attr("__init__")("ramvex", py::arg("version") = 1);
                       return py::none();
                   }));
    cls.method(rt::Fn("_handle_execution_error")
                   .arg("self")
                   .arg("message", "str")
                   .returns("None")
                   .impl([](rt::Call& c) -> py::object {
                       // the error table, looked up exactly like a dict lookup of the message
                       py::dict table;
                       // The whole message must equal this key. With any other text the lookup
                       // below yields ("", None), and the method returns None without raising.
                       table["RAMVEX analysis error"] = py::make_tuple(
                           "Cannot complete RAMVEX analysis, please check generated input file",
                           c.global("ExecutionError"));
                       auto pair = rt::unpack(table.attr("get")(c["message"], py::make_tuple("", py::none())), 2);
                       if (pair[1].is_none()) return py::none();
                       rt::raise(pair[1], pair[0]);
                   }));
    cls.method(rt::Fn("_generate_job_content")
                   .arg("self")
                   .returns("_JobContent")
                   .impl([](rt::Call& c) -> py::object {
                       py::object input = c.self().attr("input_file");
                       // An input that is not a BytesIO must offer getvalue_binary. getvalue
                       // returns the whole buffer wherever its read position stands, so an input
                       // that was partly read is still sent in full.
                       py::object data = rt::isinstance(input, c.global("BytesIO"))
                                             ? input.attr("getvalue")()
                                             : input.attr("getvalue_binary")();
                       // b64encode returns bytes, and decode makes them the str stored as the
                       // body: b"abc" becomes "YWJj".
                       py::object text = c.global("base64").attr("b64encode")(data).attr("decode")("utf-8");
                       py::dict kw;
                       kw["body"] = text;
                       return rt::call(c.global("_JobContent"), py::tuple(), kw);
                   }));
    cls.method(rt::Fn("get_output_file")
                   .arg("self")
                   .kwonly("as_file", "bool", py::bool_(false))
                   .returns("Optional[Union[BytesIO, File]]")
                   .doc(workers::docs::kRamvexGetOutputFile)
                   .impl([](rt::Call& c) -> py::object {
                       py::object content = c.self().attr("_get_result_content")();
                       py::object body = content[py::str("body")];
                       py::object output = c.global("_get_file_body")(body);
                       // The output is tested first, so a missing one is returned unchanged even
                       // when as_file is true, and getvalue is not called on None.
                       if (rt::truthy(output) && rt::truthy(c["as_file"]))
                           return c.global("File").attr("from_data")(output.attr("getvalue")());
                       return output;
                   }));
    cls.build();
}

}  // namespace

RT_MODULE(ramvex, "tessra.external.ramvex", body)
