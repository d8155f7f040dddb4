// The shared body of the bildra and framon session modules.
#include "session_module.hpp"

#include <cstring>
#include <string>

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
        for (std::size_t pos = text.find(k); pos != std::string::npos; pos = text.find(k, pos + std::strlen(value)))
            text.replace(pos, k.size(), value);
    }
    return text;
}

const char* const kAnalysisDoc = R"( ::version(14.17.0)

    Evaluate a {Program} Python script on a Tessra worker.

    The script must block until its work is done: started from a command prompt, it only returns when
    {Program} has finished. By default the script is defined in the app and sent to the worker. For
    security reasons a worker can be configured to run only local scripts, which are defined in the
    worker's configuration file and chosen with `script_key`.

    Usage:

    .. code-block:: python

        script = tsr.File.from_path(Path(__file__).parent / 'run_{alias}.py')
        files = [('input1.txt', file1)]
        analysis = {Analysis}(script=script, files=files, output_filenames=['output.txt'])
        analysis.execute(timeout=60)
        output_file = analysis.get_output_file('output.txt')

    Exceptions which can be raised during calculation:

        - :class:`tessra.errors.ExecutionError`: generic error. Error message provides more information
    )";

const char* const kConnectionDoc = R"( ::version({version})

    The `zom` object returned by :func:`connect` or :func:`attach`, through which {Program} is controlled
    with its OAPI, using the default OAPI calls of {Program} in comtypes syntax.

    Each call returns the OAPI result: the status code, or the list `[*out_params, status]` when the
    call has output parameters.

    .. warning:: Do not instantiate this class directly; obtain it from :func:`connect` or :func:`attach`.
    )";

const char* const kConnectDoc = R"( ::version({version})

    Connect to {Program} on a connected Tessra worker and control it through its OAPI, directly from
    the app. This always starts a fresh, empty instance of {Program}; use :func:`attach` to act on the
    instance that is already running on the worker machine.

    .. warning:: This is a beta feature.

    It requires a worker of kind "{kind}", which the app declares in its `tessra.config.toml` in the
    list `worker_integrations`.

    Usage:

    .. code-block:: python

        import tessra as tsr

        with tsr.{alias}.connect(timeout=60) as zom:
            ret = zom.InitializeNewModel(tsr.{alias}.eUnits.kN_m_C)  # a call returns the status code
            [beam_name, ret] = zom.FrameObj.AddByCoord(0, 0, 0, 6, 0, 0, '', 'Default', 'Beam', 'Global')
            [pt_i, pt_j, ret] = zom.FrameObj.GetPoints(beam_name, '', '')  # out-parameters, then the status
            zom.File.Save('{model}')  # a file name relative to the session directory, not an absolute path

    The OAPI members called on `zom` mirror the OAPI of {Program}; they are offered by the completion
    of your development environment rather than listed here. Look them up in the OAPI reference of the
    vendor: {help}, or the vendor's developer site.

    :param timeout: time-out of each call, in seconds.

    Exceptions which can be raised:

        - :class:`tessra.errors.ExecutionError`: generic error. Error message provides more information
        - :class:`tessra.errors.WorkerSessionError`: the session was lost, for example because its
          {Program} instance was torn down. It cannot be resumed; a new one must be started.
        - :class:`TimeoutError`: a call took longer than `timeout`.
    )";

const char* const kAttachDoc = R"( ::version(14.33.0)

    Attach to the {Program} instance that is already running on the worker machine and control it
    through its OAPI like :func:`connect`, without starting a fresh instance. Typical use is a personal
    worker on the engineer's own machine, so that the app acts on the model open on screen.

    .. warning:: This is a beta feature.

    It requires a worker of kind "{kind}", which the app declares in its `tessra.config.toml` in the
    list `worker_integrations`.

    Usage:

    .. code-block:: python

        import tessra as tsr

        with tsr.{alias}.attach(timeout=60) as zom:
            [pt_i, pt_j, ret] = zom.FrameObj.GetPoints('B1', '', '')  # reads the model open in {Program}
            ret = zom.View.RefreshView()  # changes show in the user's window

    Closing the session detaches without exiting the instance. The app can change the attached model
    but cannot save it in place: `File.Save` requires a relative file name and writes into the session
    directory.

    The OAPI members called on `zom` mirror the OAPI of {Program}; they are offered by the completion
    of your development environment rather than listed here. Look them up in the OAPI reference of the
    vendor: {help}, or the vendor's developer site.

    :param timeout: time-out of each call, in seconds. It also bounds the attach itself, so it should be
        at least the platform's bind window of 30 seconds.

    Exceptions which can be raised:

        - :class:`tessra.errors.WorkerSessionAttachError`: the attach failed, for example because no
          {Program} runs on the worker machine or the running instance is a different product; its
          `reason` names the cause, from an open set.
        - :class:`tessra.errors.ExecutionError`: generic error during a call. Error message provides more
          information
        - :class:`tessra.errors.WorkerSessionError`: the session was lost after attaching, for example
          because the user closed the instance. It cannot be resumed.
        - :class:`TimeoutError`: a call took longer than `timeout`.
    )";

}  // namespace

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
    for (py::handle name : m.get("_enum_names")) all.append(name);
    m.set("__all__", all);

    std::string analysis_doc = fill(kAnalysisDoc, p);
    rt::ClassBuilder analysis(m, p.analysis_class, py::make_tuple(m.get("PythonAnalysis")));
    analysis.doc(analysis_doc.c_str()).attr("_integration", py::str(p.integration)).build();

    std::string connection_doc = fill(kConnectionDoc, p);
    rt::ClassBuilder connection(m, p.connection_class, py::make_tuple(m.get("_OAPIConnection")));
    connection.doc(connection_doc.c_str()).build();

    auto open = [prog](rt::Call& c, bool attach) {
        py::object connection_class = c.global(prog->connection_class);
        py::object session_class = c.global("_WorkerSession");
        py::dict kw;
        kw["worker_kind"] = prog->worker_kind;
        kw["timeout"] = c[0];
        if (attach) kw["mode"] = "attach";
        PyObject* s = PyObject_Call(session_class.ptr(), py::tuple().ptr(), kw.ptr());
        if (!s) throw py::error_already_set();
        py::object session = py::reinterpret_steal<py::object>(s);
        return connection_class(session);
    };
    std::string connect_doc = fill(kConnectDoc, p);
    std::string attach_doc = fill(kAttachDoc, p);
    m.set("connect", rt::Fn("connect")
                         .arg("timeout", "int", py::int_(60))
                         .returns(p.connection_class)
                         .doc(connect_doc.c_str())
                         .impl([open](rt::Call& c) { return open(c, false); })
                         .make(m));
    m.set("attach", rt::Fn("attach")
                        .arg("timeout", "int", py::int_(60))
                        .returns(p.connection_class)
                        .doc(attach_doc.c_str())
                        .impl([open](rt::Call& c) { return open(c, true); })
                        .make(m));
}
