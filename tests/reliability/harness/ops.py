"""Representative operations of the five modules, for the leak test.

`operations()` returns (name, callable, repeats) for whatever the modules hold
now: an operation whose class or function has not landed is left out. Each
callable does one round: the happy path, or an error path whose message is
rendered (str(exc)) so that the message is built too.
"""

import base64
import io

from tessra import _standin
from tessra.core import File
from tessra.errors import ExecutionError, WorkerSessionError

from . import samples
from . import seeds


def _expect(exc_type, call, *args, **kwargs):
    try:
        call(*args, **kwargs)
    except exc_type as exc:
        if not str(exc):
            raise AssertionError(f"{exc_type.__name__} without a message") from exc
        return
    raise AssertionError(f"{getattr(call, '__qualname__', call)} did not raise {exc_type.__name__}")


def install_handlers():
    """Stand-in workers that answer every job, so the job round-trips run."""
    body = base64.b64encode(b"output file\r\n" * 20).decode()

    def job(document, timeout):
        if document.get("program") == "palora":
            return {"files": {"result.pqd": body}, "body": body}
        if document.get("program") == "ramvex":
            return {"body": body}
        return {name: b"result" for name in document.get("output_filenames") or ()}

    for key in ("palora", "ramvex", "dynamo", "bildra", "framon"):
        _standin.register_job(key, job)
    samples.open_sessions()


def _failing_job(message):
    def job(document, timeout):
        raise _standin.WorkerError(message)
    return job


# ---------------------------------------------------------------- ramvex

def _ramvex_ops():
    from tessra.external import ramvex

    def round_trip():
        job = ramvex.RamvexAnalysis(io.BytesIO(b"ramvex input" * 10))
        job.execute(timeout=5)
        job.get_output_file().getvalue()
        job.get_output_file(as_file=True).getvalue_binary()

    def known_error():
        _standin.register_job("ramvex", _failing_job("RAMVEX analysis error"))
        try:
            _expect(ExecutionError, ramvex.RamvexAnalysis(File.from_data(b"x")).execute, timeout=5)
        finally:
            install_handlers()

    def error_paths():
        job = ramvex.RamvexAnalysis(File.from_data(b"x"))
        _expect(ExecutionError, job._handle_execution_error, "RAMVEX analysis error")
        assert job._handle_execution_error("other") is None
        _expect(TypeError, ramvex.RamvexAnalysis)
        _expect(TypeError, job._handle_execution_error, [])  # unhashable message
        _expect(AttributeError, ramvex.RamvexAnalysis(object())._generate_job_content)

    yield "ramvex job round-trip", round_trip, 1000
    yield "ramvex known worker error", known_error, 1000
    yield "ramvex error paths", error_paths, 2000


# ---------------------------------------------------------------- bildra, framon

def _session_ops(short):
    import importlib
    m = importlib.import_module(f"tessra.external.{short}.{short}")
    analysis = getattr(m, f"{short.upper()}Analysis")

    def calls():
        with m.connect(timeout=5) as zom:
            zom.FrameObj.AddByCoord(0, 0, 0, 6, 0, 0, "", "Default", "Beam", "Global")
            zom.File.Save("model.bqm")
        with m.attach(timeout=5) as zom:
            zom.View.RefreshView()

    def no_worker():
        _standin.register_session(f"{short}connect", None)
        try:
            _expect(WorkerSessionError, m.connect, timeout=5)
            _expect(WorkerSessionError, m.attach)
        finally:
            samples.open_sessions()
        _expect(TypeError, m.connect, 1, 2)

    def script():
        job = analysis(script=File.from_data(b"print(1)"), output_filenames=["out.txt"])
        job.execute(timeout=5)
        job.get_output_file("out.txt")

    yield f"{short} session calls", calls, 1000
    yield f"{short} session errors", no_worker, 1000
    yield f"{short} script analysis", script, 1000


# ---------------------------------------------------------------- palora

def _palora_ops():
    from tessra.errors import ModelError, ParsingError
    from tessra.external import palora as p

    def entities():
        p.Metadata("f.pqi", "company", "t1", "t2", "gc", "design", "pr", "id", "loc", 1, 0)._serialize()
        p.BearingPilesCalculationOptions(p.CalculationType.COMPLETE_CALCULATION, True, cpt_test_level=-12.0)._serialize()
        p.TensionPilesCalculationOptions(p.CalculationType.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, True)._serialize()
        p._Material(p.SoilType.SAND, 18.0, 20.0).serialize()
        cpt = p._CPT(seeds.cpt_rows(20), 0.5, imported=False)
        p._Profile(cpt, [p.ProfileLayer(0.0, "Sand"), p.ProfileLayer(-1.0, "Clay")], 1.0, 2.0, -1.0).serialize("P")

    def entity_errors():
        _expect(ModelError, p.Metadata, title_1="x" * 51)
        _expect(ModelError, p.Metadata, project_id="x" * 21)
        _expect(ModelError, p.BearingPilesCalculationOptions, p.CalculationType.PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY,
                True)
        _expect(ModelError, p.TensionPilesCalculationOptions, p.CalculationType.INDICATION_BEARING_CAPACITY, True)
        _expect(ModelError, p._CPT, [[0.0, 1.0]] * 5001, 0.0, imported=False)
        _expect(ModelError, p._Profile, None, [None] * 101, 0, 0, 0)
        _expect(TypeError, p._Material, p.SoilType.SAND)
        _expect(AttributeError, p._Material(None, 1, 2).serialize)

    yield "palora entities", entities, 500
    yield "palora entity errors", entity_errors, 500

    if hasattr(p, "RoundPile"):
        def shapes():
            for cls in ("RoundPile", "RectPile"):
                shape = getattr(p, cls)(*(0.4,) * (1 if cls == "RoundPile" else 2))
                shape._data
                shape._shape
        yield "palora pile shapes", shapes, 1000

    if hasattr(p, "BearingPilesModel"):
        def models():
            seeds.bearing_model(p, True)._serialize()
            seeds.tension_model(p)._serialize()

        def generate():
            seeds.bearing_model(p).generate_input_file()
            # the stand-in keeps every temporary file until reset: that store is not the module's
            _standin.reset()
            install_handlers()

        def model_errors():
            model = seeds.bearing_model(p)
            _expect(ModelError, model.create_material, "Mine", p.SoilType.SAND, 18.0, 20.0, 30.0)
            _expect(ModelError, model.create_material, "x" * 26, p.SoilType.SAND, 18.0, 20.0, 30.0)
            _expect(ModelError, model.create_pile, "Pile 1", 0.0, 0.0, 0.0, 10.0, 500.0, 300.0)

        yield "palora models build and serialize", models, 150
        yield "palora input file generation", generate, 150
        yield "palora model errors", model_errors, 100

    if hasattr(p, "OutputFileParser"):
        outputs = seeds.palora_outputs()

        def parse():
            for text in outputs[:4]:
                try:
                    parser = p.OutputFileParser(io.StringIO(text))
                except ParsingError:
                    continue
                try:
                    parser.calculation_parameters
                    parser.results()
                    parser.results(False)
                except ParsingError as exc:
                    str(exc)

        def parse_errors():
            _expect(ParsingError, p.OutputFileParser, io.StringIO("nothing"))
            _expect(ParsingError, p.OutputFileParser, io.StringIO(outputs[4]))
            _expect(ParsingError, p.OutputFileParser, io.StringIO(outputs[0].replace("Quennik.dll=17", "Quennik.dll=18")))

        yield "palora output parsing v17/v19", parse, 60
        yield "palora output parsing errors", parse_errors, 500

    if hasattr(p, "PaloraAnalysis"):
        def job():
            analysis = p.PaloraAnalysis(File.from_data(b"palora input"))
            analysis.execute(timeout=5)
            analysis.get_output_file()

        yield "palora job round-trip", job, 500


# ---------------------------------------------------------------- dynamo

def _dynamo_ops():
    from tessra.external import dynamo as d

    if hasattr(d, "DynamoFile"):
        graph = File.from_data(seeds.dynamo_graph())

        def edit():
            f = d.DynamoFile(graph)
            f.update("Width", [1.0, {"a": "é"}])
            f.get_node_id("Area")
            f.generate().getvalue_binary()
            _expect(ValueError, f.update, "missing", 1)
            _expect(ValueError, f.get_node_id, 5)

        yield "dynamo graph editing", edit, 400

    if hasattr(d, "get_dynamo_result"):
        result = seeds.dynamo_result()

        def read():
            stream = io.BytesIO(result)
            d.get_dynamo_result(stream, "aaaabbbbcccc")
            _expect(ValueError, d.get_dynamo_result, stream, "missing")

        yield "dynamo result reading", read, 400

    if hasattr(d, "convert_geometry_to_glb"):
        geometry = File.from_data(seeds.dynamo_geometry())
        bad = File.from_data(b'[{"GeometryEntries": [{"TriangleVertices": "AAAAAA=="}]}]')

        def convert():
            d.convert_geometry_to_glb(geometry).getvalue_binary()
            d.convert_geometry_to_glb(geometry, ["aaaabbbb"])
            try:
                d.convert_geometry_to_glb(bad)
            except Exception as exc:
                str(exc)

        yield "dynamo geometry to GLB", convert, 60

    if hasattr(d, "DynamoAnalysis"):
        def job():
            analysis = d.DynamoAnalysis(files=[("a.dyn", io.BytesIO(b"{}"))], output_filenames=["output.xml"])
            analysis.execute(timeout=5)
            analysis.get_output_file("output.xml")

        yield "dynamo job round-trip", job, 500


SOURCES = {
    "ramvex": _ramvex_ops,
    "bildra": lambda: _session_ops("bildra"),
    "framon": lambda: _session_ops("framon"),
    "palora": _palora_ops,
    "dynamo": _dynamo_ops,
}


def operations():
    out = []
    for source in SOURCES.values():
        try:
            out.extend(source())
        except ImportError:
            pass
    return out
