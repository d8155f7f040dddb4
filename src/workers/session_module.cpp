// The shared body of the bildra and framon session modules.
#include "session_module.hpp"

#include <cstring>
#include <string>

#include "docs.hpp"

namespace {

// Replaces {Program}, {alias}, {model}, {help}, {Analysis}, {Connection}, {kind}.
std::string fill(std::string text, const SessionProgram& p) {
    const std::pair<const char*, const char*> keys[] = {
        {"{Program}", p.program},       {"{alias}", p.alias},           {"{model}", p.model_file},
        {"{help}", p.oapi_help},        {"{Analysis}", p.analysis_class}, {"{Connection}", p.connection_class},
        {"{kind}", p.worker_kind},      {"{version}", p.connect_version},
    };
    for (const auto& [key, value] : keys) {
        std::string k(key);
        // The search resumes after the inserted value, so a value containing its own placeholder
        // cannot loop forever. Replacing {alias} at position 4 with "bildra" continues at 10. Keys
        // later in the table still see text inserted by earlier ones.
        for (std::size_t pos = text.find(k); pos != std::string::npos; pos = text.find(k, pos + std::strlen(value)))
            text.replace(pos, k.size(), value);
    }
    return text;
}

}  // namespace

// Fills the module in dependency order: the imports supply the base classes and enum names, then
// come __all__, the two classes, and connect and attach. The record p must outlive those two
// functions, since they keep its address and read it on each call.
void session_body(const rt::Module& m, const SessionProgram& p) {
    const SessionProgram* prog = &p;
    m.star_import(p.enums_module);
    m.from_import_as(p.enums_module, "__all__", "_enum_names");
    m.from_import("tessra.external._oapi", {"_OAPIConnection"});
    m.from_import("tessra.external._worker", {"_WorkerSession"});
    m.from_import("tessra.external.python", {"PythonAnalysis"});

    py::list all;
    all.append(p.analysis_class);
    all.append(p.connection_class);
    all.append("attach");
    all.append("connect");
    // Adds the names listed by the enums module, so a star import of this module passes them on
    // too.
    for (py::handle name : m.get("_enum_names")) all.append(name);
    m.set("__all__", all);

    std::string analysis_doc = fill(workers::docs::kSessionAnalysis, p);
    rt::ClassBuilder analysis(m, p.analysis_class, py::make_tuple(m.get("PythonAnalysis")));
    analysis.doc(analysis_doc.c_str()).attr("_integration", py::str(p.integration)).build();

    std::string connection_doc = fill(workers::docs::kSessionConnection, p);
    rt::ClassBuilder connection(m, p.connection_class, py::make_tuple(m.get("_OAPIConnection")));
    connection.doc(connection_doc.c_str()).build();

    // Shared by connect and attach: starts a _WorkerSession with keyword arguments only, then
    // wraps it in the program's connection class. Both classes are looked up by name at each call.
    // An exception from the session call leaves before a connection is made.
    auto open = [prog](rt::Call& c, bool attach) {
        py::object connection_class = c.global(prog->connection_class);
        py::object session_class = c.global("_WorkerSession");
        py::dict kw;
        kw["worker_kind"] = prog->worker_kind;
        kw["timeout"] = c["timeout"];
        // connect passes no mode at all, which leaves that choice to _WorkerSession.
        if (attach) kw["mode"] = "attach";
        py::object session = rt::call(session_class, py::tuple(), kw);
        return connection_class(session);
    };
    m.set("connect", rt::Fn("connect")
                         .arg("timeout", "int", py::int_(60))
                         .returns(p.connection_class)
                         .doc(fill(workers::docs::kConnect, p))
                         .impl([open](rt::Call& c) -> py::object { return open(c, false); })
                         .make(m));
    m.set("attach", rt::Fn("attach")
                        .arg("timeout", "int", py::int_(60))
                        .returns(p.connection_class)
                        .doc(fill(workers::docs::kAttach, p))
                        .impl([open](rt::Call& c) -> py::object { return open(c, true); })
                        .make(m));
}
