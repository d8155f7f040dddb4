"""The main job, run on the stand-in platform: each module does its work against
in-process workers registered with `tessra._standin`, printing what happens."""
import base64
import io
import pathlib
import sys

from tessra import _standin

OUT = pathlib.Path(__file__).resolve().parent.parent / "out"


def ramvex_job():
    from tessra.external.ramvex import RamvexAnalysis

    def ramvex_worker(document, timeout):
        text = base64.b64decode(document["body"]).decode()
        print(f"  worker got {document['program']!r} v{document['version']}, input {text!r}, timeout {timeout}s")
        report = f"RAMVEX OUTPUT\nread {len(text.splitlines())} input lines\n"
        return {"body": base64.b64encode(report.encode()).decode()}

    print("ramvex: run an analysis on a worker")
    _standin.register_job("ramvex", ramvex_worker)
    job = RamvexAnalysis(io.BytesIO(b"[MODEL]\nbeam 6.0\n"))
    job.execute(timeout=10)
    print("  output file:", job.get_output_file().getvalue().decode().splitlines())


def bildra_session():
    from tessra.external.bildra import bildra

    def bildra_worker(mode, timeout):
        print(f"  session opened ({mode}, {timeout}s per call)")
        points = {}

        def call(path, args, kwargs):
            print(f"  call {path}{args}")
            if path == "FrameObj.AddByCoord":
                name = f"B{len(points) + 1}"
                points[name] = (args[0:3], args[3:6])
                return [name, 0]
            if path == "FrameObj.GetPoints":
                return [*points[args[0]], 0]
            return 0

        call.close = lambda: print("  session closed")
        return call

    print("bildra: drive a program instance call by call")
    _standin.register_session("bildraconnect", bildra_worker)
    with bildra.connect(timeout=60) as zom:
        zom.InitializeNewModel(bildra.eUnits.kN_m_C)
        [beam, ret] = zom.FrameObj.AddByCoord(0, 0, 0, 6, 0, 0, "", "Default", "Beam", "Global")
        [pt_i, pt_j, ret] = zom.FrameObj.GetPoints(beam, "", "")
        print(f"  {beam} runs from {pt_i} to {pt_j} (status {ret})")
        zom.File.Save("model.bqm")


def palora_entities():
    import pprint

    from tessra.external import palora as p

    print("palora: the entities of a small bearing-piles design, serialized")
    options = p.BearingPilesCalculationOptions(p.CalculationType.DESIGN_CALCULATION, True, cpt_test_level=-1.0,
                                               trajectory_begin_end_interval=(-10.0, -20.0, 0.5))
    sand = p._Material(p.SoilType.SAND, 17.0, 19.0, phi=32.5)
    cpt = p._CPT([[0.0, 1.2], [-1.0, 4.5], [-2.0, 9.8], [-3.0, 12.1]], 0.0, imported=False)
    profile = p._Profile(cpt, [p.ProfileLayer(0.0, "Sand")], 100.0, 200.0, -1.0)
    config = p._BearingPileTypeConfig(p.PileType.PREFAB_CONCRETE, p.PileSlipLayer.NONE)
    pile_type = p._PileType(p.RectPile(0.4, 0.4), config)
    pile = p._Pile(0.0, 0.0, limit_state_str_geo=850.0)
    for label, value in [("metadata", p.Metadata(title_1="Demo")._serialize()),
                         ("options", options._serialize()), ("material Sand", sand.serialize()),
                         ("profile", profile.serialize("CPT-1")), ("pile type", pile_type.serialize("Prefab 400")),
                         ("pile", pile.serialize("P1"))]:
        print(f"  {label}:")
        print("    " + pprint.pformat(value, width=110, compact=True, sort_dicts=False).replace("\n", "\n    "))


def dynamo_graph():
    from tessra.core import File
    from tessra.external.dynamo import DynamoAnalysis, DynamoFile, convert_geometry_to_glb, get_dynamo_result

    data = pathlib.Path(__file__).resolve().parent / "data"

    def dynamo_worker(document, timeout):
        print(f"  worker runs {document['executable_key']!r} on {sorted(document['files'])}")
        return {name: (data / name).read_bytes() for name in document["output_filenames"]}

    print("dynamo: edit a graph, run it, read a value, convert the geometry")
    _standin.register_job("dynamo", dynamo_worker)
    graph = DynamoFile(File.from_path(data / "rectangle.dyn"))
    area_id, sphere_id = graph.get_node_id("Area"), graph.get_node_id("Sphere")
    graph.update("Width", 4.0)
    job = DynamoAnalysis(files=[("rectangle.dyn", graph.generate())],
                         output_filenames=["output.xml", "geometry.json"])
    job.execute(timeout=60)
    print("  Area =", get_dynamo_result(job.get_output_file("output.xml"), id_=area_id))
    glb = convert_geometry_to_glb(job.get_output_file("geometry.json", as_file=True), filter=[sphere_id])
    (OUT / "sphere.glb").write_bytes(glb.getvalue_binary())
    print(f"  wrote {OUT / 'sphere.glb'} ({len(glb.getvalue_binary())} bytes)")


def palora_model():
    from tessra.external import palora as pl
    from tessra.geo import GEFData

    document = OUT / "palora_model.json"

    def template_service(body, timeout):
        # keep the uploaded model document, then let the stand-in fill its placeholder input file
        document.write_bytes(_standin.read_temporary_file(body["input_url"]))
        return _standin.fill_template_placeholder(body, timeout)

    print("palora: a bearing-piles model and its input file")
    _standin.register_addon_endpoint(_standin.TEMPLATE_ENDPOINT, template_service)
    options = pl.BearingPilesCalculationOptions(pl.CalculationType.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, True)
    model = pl.BearingPilesModel(pl.ConstructionSequence.CPT_EXCAVATION_INSTALL, options, -1.5)  # 56 default materials
    model.create_material("Sand, dense (site)", pl.SoilType.SAND, 19.0, 21.0, 35.0)
    layers = [pl.ProfileLayer(0.0, "Clay, clean, moderate"), pl.ProfileLayer(-4.0, "Peat, not pl, weak"),
              pl.ProfileLayer(-7.0, "Sand, dense (site)")]
    typed_in = [(-0.25 * i, 1.0 + 0.5 * i) for i in range(60)]  # (level [m], qc [MPa])
    model.create_profile("CPT-01", layers, 0.0, 0.0, typed_in, -1.0, -11.0, 1.0, -7.0, -4.0, 0.05)
    gef = GEFData(name="CPT-02", elevation=[150.0 - 250.0 * i for i in range(60)],  # mm
                  qc=[0.8 + 0.5 * i for i in range(60)], fs=[0.02 + 0.001 * i for i in range(60)],
                  Rf=[0.015] * 60, ground_level_wrt_reference=150.0, project_name="Harbour quay",
                  x_y_coordinates=(155000.0, 463000.0), gef_file_date="2021-02-03")
    model.import_profile(gef, layers, 12.0, 0.0, -1.0, -11.0, 1.0, -7.0, -4.0, 0.05)
    model.create_pile_type("Prefab 400", pl.RectPile(0.4, 0.4), pl.PileType.PREFAB_CONCRETE, pl.PileSlipLayer.NONE)
    model.create_pile_type("CFA 600", pl.RoundPile(0.6), pl.PileType.CONTINUOUS_FLIGHT_AUGER,
                           pl.PileSlipLayer.BITUMEN)
    for i in range(4):
        model.create_pile(f"P{i + 1}", 3.0 * i, 0.0, -0.5, 0.0, 1200.0, 900.0)
    input_file = model.generate_input_file(pl.Metadata(file_name="quay.pqi", company="ACME"))
    print(f"  {len(model.materials)} materials, profiles {[p['name'] for p in model.profiles]}, "
          f"{len(model.pile_types)} pile types, {len(model.piles)} piles")
    print(f"  input file: {len(input_file.getvalue())} bytes; model document written to {document}")


def palora_output():
    from io import StringIO

    import pandas as pd

    from tessra.external.palora import OutputFileParser

    def tables(results, path=()):
        if isinstance(results, pd.DataFrame):
            yield path, results
        elif isinstance(results, dict):
            for key, value in results.items():
                if key != "pile_groups":
                    yield from tables(value, path + (key,))
        elif isinstance(results, list):
            for i, value in enumerate(results):
                yield from tables(value, path + (i,))

    print("palora: read output files into parameters and tables")
    data = pathlib.Path(__file__).resolve().parent / "data"
    for file in sorted(data.glob("*.pqd")):
        parser = OutputFileParser(StringIO(file.read_bytes().decode("utf-8")))  # keeps the CR LF
        print(f"  {file.name}: {type(parser).__name__}")
        print("    calculation parameters:", parser.calculation_parameters)
        results = parser.results()
        if "pile_groups" in results:
            print("    pile groups:", results["pile_groups"])
        for path, frame in tables(results):
            print("    table", " / ".join(map(str, path)))
            print("      " + frame.head(3).to_string(index=False).replace("\n", "\n      "))


def main():
    OUT.mkdir(exist_ok=True)
    for step in (palora_entities, palora_model, palora_output, dynamo_graph, ramvex_job, bildra_session):
        _standin.reset()
        step()
        print()
    return 0


if __name__ == "__main__":
    sys.exit(main())
