// PaloraAnalysis: the external-program job that runs Palora on a worker.
#include "docs.hpp"
#include "palora.hpp"

namespace palora {

// The module must already hold ExternalProgram, which is read here as the base class. The other
// globals are looked up when a method runs, so they may be defined later.
void define_job(const rt::Module& m) {
    rt::ClassBuilder cls(m, "PaloraAnalysis", py::make_tuple(m.get("ExternalProgram")));
    cls.doc(docs::kPaloraAnalysis);
    cls.attr("_multipart_job_content", py::bool_(true));
    cls.method(rt::Fn("__init__")
                   .arg("self")
                   .arg("input_file", "Union[BytesIO, File]")
                   .doc(docs::kPaloraAnalysisInit)
                   .impl([](rt::Call& c) -> py::object {
                       c.super_().attr("__init__")("palora", py::arg("version") = 1);
                       // The input is only stored here; its type is checked when the job content
                       // is written, so a wrong one surfaces there and not in the constructor.
                       c.self().attr("input_file") = c["input_file"];
                       return py::none();
                   }));
    cls.method(rt::Fn("_handle_execution_error")
                   .arg("self")
                   .arg("message", "str")
                   .returns("None")
                   .impl([](rt::Call& c) -> py::object {
                       // The map gives a pair of message and exception type. An unknown message
                       // falls back to an empty text and None, so the unpacking below works for it
                       // as well.
                       py::object value = c.global("_rovedodi_exception_map")
                                              .attr("get")(c["message"], py::make_tuple(py::str(""), py::none()));
                       auto pair = rt::unpack(value, 2);
                       // Without an exception type the method returns normally and raises nothing,
                       // leaving the error to its caller.
                       if (pair[1].is_none()) return py::none();
                       rt::raise(pair[1], pair[0]);
                   }));
    cls.method(rt::Fn("_write_job_content")
                   .arg("self")
                   .arg("w", "TextIO")
                   .returns("None")
                   .impl([](rt::Call& c) -> py::object {
                       py::object input = c.self().attr("input_file");
                       py::object stream;
                       // Remembers who owns the stream: one opened from a File is closed below,
                       // while a BytesIO belongs to the caller.
                       const bool opened = rt::isinstance(input, c.global("File"));
                       if (opened)
                           stream = input.attr("open_binary")();
                       else if (rt::isinstance(input, c.global("BytesIO")))
                           stream = input;
                       else {
                           // Raised before anything is written, so an unsupported input leaves no
                           // half-finished body in w.
                           PyErr_SetNone(PyExc_NotImplementedError);
                           throw py::error_already_set();
                       }
                       // the stream opened here is closed on every way out, even when it is a
                       // BytesIO itself; a BytesIO input is left open
                       rt::finally(
                           [&] {
                               py::object w = c.arg("w");
                               // Writes a JSON fragment, not a whole object: the key, an opening
                               // quote, the encoded content and the closing quote. Base64 text has
                               // no quotes or backslashes, so it needs no escaping inside the
                               // string.
                               w.attr("write")("\"body\": \"");
                               c.self().attr("_write_file_content_to_file")(w, stream,
                                                                            py::arg("base64_encoding") = true);
                               w.attr("write")("\"");
                           },
                           [&] {
                               if (opened) stream.attr("close")();
                           });
                       return py::none();
                   }));
    cls.method(rt::Fn("get_output_file")
                   .arg("self")
                   .arg("extension", "str", py::str(".pqd"))
                   .kwonly("as_file", "bool", py::bool_(false))
                   .returns("Optional[Union[BytesIO, File]]")
                   .doc(docs::kGetOutputFile)
                   .impl([](rt::Call& c) -> py::object {
                       py::object content = c.self().attr("_get_result_content")();
                       py::object file = c.global("_get_rovedodi_file_body")(content, c["extension"]);
                       // A falsy result such as None is returned unchanged even when as_file is
                       // set, so callers must check for it in both modes. Otherwise getvalue hands
                       // over the full content, regardless of the stream's current position.
                       if (rt::truthy(file) && rt::truthy(c["as_file"]))
                           return c.global("File").attr("from_data")(file.attr("getvalue")());
                       return file;
                   }));
    // Comes last, after the docstring, the attribute and the methods have been added to the
    // builder.
    cls.build();
}

}  // namespace palora
