"""Well-formed inputs that the fuzzers mutate: Palora output files, Dynamo graph, result and
geometry files, GEF-like records and populated pile models."""

import base64
import json
import struct
import types
from pathlib import Path

EXAMPLES = Path(__file__).resolve().parents[2] / "examples" / "data"


def example_files(suffix):
    """The example data files of the project with that suffix, as bytes (none when absent)."""
    return [f.read_bytes() for f in sorted(EXAMPLES.glob(f"*{suffix}"))] if EXAMPLES.is_dir() else []

# ---------------------------------------------------------------- Palora output files

_HEADER = """[VERSION EXTERNALS]
Quennik.dll={version}
[END OF VERSION EXTERNALS]
[MODEL]
{model} : Model = {model_name}
[END OF MODEL]
[CALCULATIONTYPE]
   {main} : Main calculationtype = 
   1 : Sub calculationtype
[END OF CALCULATIONTYPE]
[INPUT DATA]
some input
[END OF INPUT DATA]
[DUMPFILE OUTPUT]
{dump}
[END OF DUMPFILE OUTPUT]
"""

_TENSION_PARAMETERS = """[CALCULATION PARAMETERS TENSION PILES]
1.20 : GammaST
1.10 : Xi3
0.90 : Xi4
[END OF CALCULATION PARAMETERS TENSION PILES]"""


def _v17_group(cpt, pile_type, group, piles, rows):
    lines = ([cpt] if cpt else []) + [pile_type, f"   PILE GROUP {group}", f"   {len(piles)} : Number of piles in group"]
    lines += [f"   {p}" for p in piles]
    lines += [f"   {len(rows)} : Number of data rows", "Level   Qc   Fs   Name"]
    lines += rows
    return "\n".join(lines) + "\n\n"


def _v17_tension_dump():
    rows = ["-1.00  2.50  0.10  a", "-2.00  3.50  0.20  b", "-3.00  4.00  0.25  c"]
    section = ("[RESULTS TENSION]\n" + _v17_group("CPT-01", "Prefab pile", 1, [1, 2], rows)
               + _v17_group(None, "Steel pile", 2, [3], rows[:2]) + "[END OF RESULTS TENSION]")
    second = "[RESULTS DESIGN]\n" + _v17_group("CPT-02", "Prefab pile", 1, [4], rows) + "[END OF RESULTS DESIGN]"
    return _TENSION_PARAMETERS + "\n" + section + "\n" + second


def _v19_table(name, columns, rows):
    return "\n".join([f"[{name}]", "[TABLE]", "[COLUMN INDICATION]", *columns, "[END OF COLUMN INDICATION]", "[DATA]",
                      *rows, "[END OF DATA]", "[END OF TABLE]", f"[END OF {name}]"]) + "\n"


def _v19_tables():
    return (_v19_table("RESULTS AT CPT", ["Level", "Qc", "Name"], ["-1.0 2.0 'a b'", "-2.0 3.0 \"c\"", "-3 x y"])
            + _v19_table("PILE GROUPS", ["Group", "Count"], ["1 4", "2 5"]))


def palora_outputs():
    """(v17 tension, v17 bearing, v19 tension, v19 verification, v17 verification) output file texts."""
    bearing17 = "[CALCULATION PARAMETERS BEARING PILES EC 7 ]\n1.39\n1.39\n1.2\n1.2\n1\n" \
                "[END OF CALCULATION PARAMETERS BEARING PILES EC 7]"
    verification19 = ("[CALCULATION PARAMETERS BEARING PILES EC 7]\nKsi3 = 1.39\nKsi4 = 1.39\nGammaB = 1.2\n"
                      "GammaS = 1.2\nIsKsi3 = 1\n[END OF CALCULATION PARAMETERS BEARING PILES EC 7]\n" + _v19_tables())
    examples = [data.decode("utf-8", "replace") for data in example_files(".pqd")]
    return [
        _HEADER.format(version="17.3.1.0", model=1, model_name="Tension Piles", main=0, dump=_v17_tension_dump()),
        _HEADER.format(version="17.2", model=0, model_name="Bearing Piles", main=0, dump=bearing17),
        _HEADER.format(version="19.1.0", model=1, model_name="Tension Piles", main=0,
                       dump=_TENSION_PARAMETERS + "\n" + _v19_tables()),
        _HEADER.format(version="19.0", model=0, model_name="Bearing Piles", main=1, dump=verification19),
        _HEADER.format(version="17", model=0, model_name="Bearing Piles", main=1, dump="x"),
    ] + examples


# ---------------------------------------------------------------- Dynamo files

def dynamo_graph():
    doc = {
        "Uuid": "3c9d0464-8643-5ffe-96e5-ab1769818209",
        "Name": "graph",
        "Nodes": [
            {"Id": "a1b2", "NodeType": "NumberInputNode", "InputValue": 1.5},
            {"Id": "c3d4", "NodeType": "StringInputNode", "InputValue": "héllo"},
            {"Id": "e5f6", "NodeType": "FunctionNode"},
        ],
        "View": {"NodeViews": [{"Id": "a1b2", "Name": "Width"}, {"Id": "c3d4", "Name": "Label"},
                               {"Id": "e5f6", "Name": "Area"}]},
    }
    return json.dumps(doc, indent=2).encode("utf-8")


def dynamo_result():
    return (b'<?xml version="1.0" encoding="utf-8"?>\n<Results><Nodes>'
            b'<Node guid="1111-2222"><output0 value="1.0"/></Node>'
            b'<Node guid="aaaa-bbbb-cccc"><output0 value="42.5"/><output1 value="x"/></Node>'
            b'<Node><Node guid="dddd"><output0 value=""/></Node></Node>'
            b'</Nodes></Results>')


def _b64(fmt, values):
    return base64.b64encode(b"".join(struct.pack(fmt, v) for v in values)).decode("ascii")


def _colors(n, alpha=255):
    return base64.b64encode(bytes([10, 20, 30, alpha] * n)).decode("ascii")


def geometry_entry():
    tri = [0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 1, 0, 1]
    return {
        "TriangleVertices": _b64("f", tri),
        "TriangleNormals": _b64("f", [0, 0, 1] * 6),
        "TriangleVertexColors": _colors(3) + "",
        "LineStripVertices": _b64("f", [0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4]),
        "LineStripColors": _colors(5, 254),
        "LineStripCounts": _b64("I", [2, 0, 3]),
        "PointVertices": _b64("f", [5, 5, 5, 6, 6, 6, 7]),
        "PointVertexColors": _colors(2),
    }


def dynamo_geometry():
    entry = geometry_entry()
    entry["TriangleVertexColors"] = base64.b64encode(bytes([10, 20, 30, 255] * 3 + [200, 0, 0, 128] * 3)).decode()
    doc = [{"Id": "aaaa-bbbb", "GeometryEntries": [entry]},
           {"Id": "cccc", "GeometryEntries": [{"TriangleVertices": "", "LineStripVertices": "", "PointVertices": ""}]}]
    return json.dumps(doc).encode("utf-8")


# ---------------------------------------------------------------- GEF records and models

def cpt_rows(n):
    return [[-0.1 * i, 1.0 + i] for i in range(n)]


def gef_record(rows=6):
    return types.SimpleNamespace(
        fs=[0.01 * i for i in range(rows)],
        Rf=[0.025] * rows,
        elevation=[-100 * i for i in range(rows)],
        qc=[1.0 + i for i in range(rows)],
        ground_level_wrt_reference=750,
        project_name="Project",
        project_id="P-1",
        client="Client",
        x_y_coordinates=(155000.0, 463000.0),
        excavation_depth=0.5,
        gef_version_number="1.1.0",
        gef_file_date="2021-02-03",
        name="CPT-GEF",
    )


def _layers(p):
    return [p.ProfileLayer(0.0, "Mine"), p.ProfileLayer(-2.0, "Mine", 1.0, 2.0, 1.2)]


def bearing_model(p, default_materials=False):
    options = p.BearingPilesCalculationOptions(p.CalculationType.COMPLETE_CALCULATION, True, cpt_test_level=-12.0)
    model = p.BearingPilesModel(p.ConstructionSequence.CPT_EXCAVATION_INSTALL, options, -1.0,
                                create_default_materials=default_materials)
    model.create_material("Mine", p.SoilType.SAND, 18.0, 20.0, 30.0)
    model.create_profile("P1", _layers(p), 1.0, 2.0, cpt_rows(20), -1.0, -15.0, 1.0, 0.0, -5.0, 0.1)
    model.import_profile(gef_record(), _layers(p), 3.0, 4.0, -1.0, -15.0, 1.0, 0.0, -5.0, 0.1, name="P2")
    model.create_pile_type("T1", p.RoundPile(0.4), p.PileType.BORED_DRILLING, p.PileSlipLayer.NONE)
    model.create_pile("Pile 1", 0.0, 0.0, 0.0, 10.0, 500.0, 300.0)
    return model


def tension_model(p, default_materials=False):
    options = p.TensionPilesCalculationOptions(p.CalculationType.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, True)
    model = p.TensionPilesModel(p.ConstructionSequence.CPT_EXCAVATION_INSTALL, options, -1.0,
                                create_default_materials=default_materials)
    model.create_material("Mine", p.SoilType.SAND, 18.0, 20.0, 30.0)
    model.create_profile("P1", _layers(p), 1.0, 2.0, cpt_rows(20), -1.0, -15.0, -3.0)
    model.create_pile_type("T1", p.RectPile(0.3, 0.3), p.PileType.PREFAB_CONCRETE,
                           p.PileTypeClayLoamPeat.ACCORDING_TO_STANDARD, p.PileMaterial.CONCRETE)
    model.create_pile("Pile 1", 0.0, 0.0, 0.0, (500.0, -100.0))
    return model


def palora_models(p):
    """Builders of populated models (each may fail while the models have not landed)."""
    return [lambda: bearing_model(p), lambda: tension_model(p), lambda: bearing_model(p, True)]
