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


def main():
    OUT.mkdir(exist_ok=True)
    for step in (palora_entities, dynamo_graph, ramvex_job, bildra_session):
        _standin.reset()
        step()
        print()
    return 0


if __name__ == "__main__":
    sys.exit(main())
