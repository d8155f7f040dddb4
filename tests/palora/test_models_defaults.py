"""The two default soil-material tables, row by row, and their structural facts."""
import json

import pytest

import tessra.external.palora as p
from tessra.core import Color

from models_helpers import bearing_model, tension_model

CLAY, GRAVEL, LOAM, PEAT, SAND = "CLAY", "GRAVEL", "LOAM", "PEAT", "SAND"

# name, soil type, colour code, bearing values, tension values
# (gam_dry, gam_wet, phi, cohesion, cu, cc, ca, e0)
TABLE = [
    ("BClay, clean, moderate", CLAY, 10871211, (18.0, 18.0, 20.0, 8.0, 8.0, 1.0, 1.0, 0.001001), (17.0, 17.0, 20.0, 4.0, 4.0, 1.0, 1.0, 0.001001)),
    ("BClay, clean, modstiff", CLAY, 12837291, (19.0, 19.0, 20.0, 15.0, 15.0, 1.0, 1.0, 0.001001), (18.0, 18.0, 20.0, 8.0, 8.0, 1.0, 1.0, 0.001001)),
    ("BClay, clean, stiff", CLAY, 11526571, (19.0, 19.0, 20.0, 15.0, 15.0, 1.0, 1.0, 0.001001), (19.0, 19.0, 20.0, 15.0, 15.0, 1.0, 1.0, 0.001001)),
    ("BClay, clean, weak", CLAY, 12181931, (17.0, 17.0, 20.0, 4.0, 4.0, 1.0, 1.0, 0.001001), (16.0, 16.0, 20.0, 2.0, 2.0, 1.0, 1.0, 0.001001)),
    ("BClay, sl san, moderate", CLAY, 11527851, (18.0, 18.0, 22.0, 8.0, 8.0, 1.0, 1.0, 0.001001), (17.0, 17.0, 22.0, 4.0, 4.0, 1.0, 1.0, 0.001001)),
    ("BClay, sl san, modstiff", CLAY, 13493931, (19.0, 19.0, 22.0, 15.0, 15.0, 1.0, 1.0, 0.001001), (18.0, 18.0, 22.0, 8.0, 8.0, 1.0, 1.0, 0.001001)),
    ("BClay, sl san, stiff", CLAY, 12183211, (19.0, 19.0, 22.0, 15.0, 15.0, 1.0, 1.0, 0.001001), (19.0, 19.0, 22.0, 15.0, 15.0, 1.0, 1.0, 0.001001)),
    ("BClay, sl san, weak", CLAY, 12838571, (17.0, 17.0, 22.0, 4.0, 4.0, 1.0, 1.0, 0.001001), (16.0, 16.0, 22.0, 2.0, 2.0, 1.0, 1.0, 0.001001)),
    ("BGravel, clean, moderate", GRAVEL, 9205895, (19.0, 21.0, 40.0, 0.0, 0.0, 1.0, 1.0, 0.256082), (18.0, 20.0, 35.0, 0.0, 0.0, 1.0, 1.0, 0.256082)),
    ("BGravel, clean, stiff", GRAVEL, 9861255, (19.0, 21.0, 40.0, 0.0, 0.0, 1.0, 1.0, 0.256082), (19.0, 21.0, 40.0, 0.0, 0.0, 1.0, 1.0, 0.256082)),
    ("BGravel, ve sil, moderate", GRAVEL, 8549255, (20.0, 22.0, 37.0, 0.0, 0.0, 1.0, 1.0, 0.256082), (19.0, 21.0, 32.0, 0.0, 0.0, 1.0, 1.0, 0.256082)),
    ("BGravel, ve sil, stiff", GRAVEL, 9204615, (20.0, 22.0, 37.0, 0.0, 0.0, 1.0, 1.0, 0.256082), (20.0, 22.0, 37.0, 0.0, 0.0, 1.0, 1.0, 0.256082)),
    ("BLoam, clean, moderate", LOAM, 10850182, (19.0, 19.0, 22.0, 4.0, 4.0, 1.0, 1.0, 0.001001), (18.0, 18.0, 22.0, 2.0, 2.0, 1.0, 1.0, 0.001001)),
    ("BLoam, clean, modstiff", LOAM, 12816262, (20.0, 20.0, 22.0, 8.0, 8.0, 1.0, 1.0, 0.001001), (19.0, 19.0, 22.0, 4.0, 4.0, 1.0, 1.0, 0.001001)),
    ("BLoam, clean, stiff", LOAM, 11505542, (20.0, 20.0, 22.0, 8.0, 8.0, 1.0, 1.0, 0.001001), (20.0, 20.0, 22.0, 8.0, 8.0, 1.0, 1.0, 0.001001)),
    ("BLoam, clean, weak", LOAM, 12160902, (18.0, 18.0, 22.0, 2.0, 2.0, 1.0, 1.0, 0.001001), (17.0, 17.0, 22.0, 0.0, 0.0, 1.0, 1.0, 0.001001)),
    ("BLoam, sl san, moderate", LOAM, 11506822, (19.0, 19.0, 25.0, 4.0, 4.0, 1.0, 1.0, 0.001001), (18.0, 18.0, 25.0, 2.0, 2.0, 1.0, 1.0, 0.001001)),
    ("BLoam, sl san, modstiff", LOAM, 13472902, (20.0, 20.0, 25.0, 8.0, 8.0, 1.0, 1.0, 0.001001), (19.0, 19.0, 25.0, 4.0, 4.0, 1.0, 1.0, 0.001001)),
    ("BLoam, sl san, stiff", LOAM, 12162182, (20.0, 20.0, 25.0, 8.0, 8.0, 1.0, 1.0, 0.001001), (20.0, 20.0, 25.0, 8.0, 8.0, 1.0, 1.0, 0.001001)),
    ("BLoam, sl san, weak", LOAM, 12817542, (18.0, 18.0, 25.0, 2.0, 2.0, 1.0, 1.0, 0.001001), (17.0, 17.0, 25.0, 0.0, 0.0, 1.0, 1.0, 0.001001)),
    ("BPeat, sl san, moderate", PEAT, 3418799, (14.0, 14.0, 15.0, 10.0, 10.0, 1.0, 1.0, 0.001001), (12.0, 12.0, 15.0, 5.0, 5.0, 1.0, 1.0, 0.001001)),
    ("BPeat, sl san, stiff", PEAT, 4074159, (14.0, 14.0, 15.0, 10.0, 10.0, 1.0, 1.0, 0.001001), (14.0, 14.0, 15.0, 10.0, 10.0, 1.0, 1.0, 0.001001)),
    ("BPeat, sl san, weak", PEAT, 4729519, (12.0, 12.0, 15.0, 5.0, 5.0, 1.0, 1.0, 0.001001), (10.0, 10.0, 15.0, 2.0, 2.0, 1.0, 1.0, 0.001001)),
    ("BSand, clean, loose", SAND, 1368569, (17.0, 19.0, 30.0, 0.0, 0.0, 1.0, 1.0, 0.256082), (16.0, 18.0, 27.0, 0.0, 0.0, 1.0, 1.0, 0.256082)),
    ("BSand, clean, moderate", SAND, 2023929, (18.0, 20.0, 35.0, 0.0, 0.0, 1.0, 1.0, 0.256082), (17.0, 19.0, 30.0, 0.0, 0.0, 1.0, 1.0, 0.256082)),
    ("BSand, clean, stiff", SAND, 2679289, (18.0, 20.0, 35.0, 0.0, 0.0, 1.0, 1.0, 0.256082), (18.0, 20.0, 35.0, 0.0, 0.0, 1.0, 1.0, 0.256082)),
    ("BSand, ve sil, loose", SAND, 711929, (17.0, 19.0, 27.0, 0.0, 0.0, 1.0, 1.0, 0.256082), (16.0, 18.0, 25.0, 0.0, 0.0, 1.0, 1.0, 0.256082)),
    ("BSand, ve sil, moderate", SAND, 1367289, (18.0, 20.0, 30.0, 0.0, 0.0, 1.0, 1.0, 0.256082), (17.0, 19.0, 27.0, 0.0, 0.0, 1.0, 1.0, 0.256082)),
    ("BSand, ve sil, stiff", SAND, 2022649, (18.0, 20.0, 30.0, 0.0, 0.0, 1.0, 1.0, 0.256082), (18.0, 20.0, 30.0, 0.0, 0.0, 1.0, 1.0, 0.256082)),
    ("Clay, clean, moderate", CLAY, 10871201, (19.0, 19.0, 17.5, 13.0, 100.0, 0.0921, 0.0037, 0.001001), (17.0, 17.0, 17.5, 5.0, 50.0, 0.1535, 0.0061, 0.001001)),
    ("Clay, clean, stiff", CLAY, 11526561, (20.0, 20.0, 25.0, 15.0, 200.0, 0.0768, 0.0031, 0.001001), (19.0, 19.0, 17.5, 13.0, 100.0, 0.0921, 0.0037, 0.001001)),
    ("Clay, clean, weak", CLAY, 12181921, (17.0, 17.0, 17.5, 5.0, 50.0, 0.1535, 0.0061, 0.001001), (14.0, 14.0, 17.5, 0.0, 25.0, 0.3289, 0.0131, 0.001001)),
    ("Clay, organ, moderate", CLAY, 12841121, (16.0, 16.0, 15.0, 1.0, 30.0, 0.1535, 0.0077, 0.001001), (15.0, 15.0, 15.0, 0.0, 25.0, 0.2302, 0.0115, 0.001001)),
    ("Clay, organ, weak", CLAY, 14151841, (15.0, 15.0, 15.0, 1.0, 25.0, 0.2302, 0.0115, 0.001001), (13.0, 13.0, 15.0, 0.0, 10.0, 0.307, 0.0153, 0.001001)),
    ("Clay, sl san, moderate", CLAY, 11527841, (20.0, 20.0, 22.5, 13.0, 120.0, 0.0768, 0.0031, 0.001001), (18.0, 18.0, 22.5, 5.0, 80.0, 0.1151, 0.0046, 0.001001)),
    ("Clay, sl san, stiff", CLAY, 12183201, (21.0, 21.0, 27.5, 15.0, 170.0, 0.046, 0.0018, 0.001001), (20.0, 20.0, 22.5, 13.0, 120.0, 0.0768, 0.0031, 0.001001)),
    ("Clay, sl san, weak", CLAY, 12838561, (18.0, 18.0, 22.5, 5.0, 80.0, 0.1151, 0.0046, 0.001001), (15.0, 15.0, 22.5, 0.0, 40.0, 0.2302, 0.0092, 0.001001)),
    ("Clay, ve san, stiff", CLAY, 12839841, (20.0, 20.0, 32.5, 1.0, 10.0, 0.0164, 0.0007, 0.001001), (18.0, 18.0, 27.5, 0.0, 0.0, 0.0921, 0.0037, 0.001001)),
    ("Gravel, sl sil, loose", GRAVEL, 7237245, (18.0, 20.0, 35.0, 0.0, 0.0, 0.0029, 0.0, 0.256082), (17.0, 19.0, 32.5, 0.0, 0.0, 0.0058, 0.0, 0.256082)),
    ("Gravel, sl sil, moderate", GRAVEL, 7892605, (19.0, 21.0, 37.5, 0.0, 0.0, 0.0024, 0.0, 0.256082), (18.0, 20.0, 35.0, 0.0, 0.0, 0.0029, 0.0, 0.256082)),
    ("Gravel, sl sil, stiff", GRAVEL, 8547965, (20.0, 22.0, 40.0, 0.0, 0.0, 0.002, 0.0, 0.256082), (19.0, 21.0, 37.5, 0.0, 0.0, 0.0024, 0.0, 0.256082)),
    ("Gravel, ve sil, loose", GRAVEL, 7893885, (19.0, 21.0, 32.5, 0.0, 0.0, 0.0048, 0.0, 0.256082), (18.0, 20.0, 30.0, 0.0, 0.0, 0.0073, 0.0, 0.256082)),
    ("Gravel, ve sil, moderate", GRAVEL, 8549245, (20.0, 22.0, 35.0, 0.0, 0.0, 0.0029, 0.0, 0.256082), (19.0, 21.0, 32.5, 0.0, 0.0, 0.0048, 0.0, 0.256082)),
    ("Gravel, ve sil, stiff", GRAVEL, 9204605, (21.0, 22.5, 40.0, 0.0, 0.0, 0.0018, 0.0, 0.180505), (20.0, 22.0, 35.0, 0.0, 0.0, 0.0029, 0.0, 0.256082)),
    ("Loam, sl san, moderate", LOAM, 11506812, (21.0, 21.0, 32.5, 2.5, 200.0, 0.0329, 0.0013, 0.001001), (20.0, 20.0, 27.5, 1.0, 100.0, 0.0512, 0.002, 0.001001)),
    ("Loam, sl san, stiff", LOAM, 12162172, (22.0, 22.0, 35.0, 3.8, 300.0, 0.023, 0.0009, 0.001001), (21.0, 21.0, 27.5, 2.5, 200.0, 0.0329, 0.0013, 0.001001)),
    ("Loam, sl san, weak", LOAM, 12817532, (20.0, 20.0, 30.0, 1.0, 100.0, 0.0512, 0.002, 0.001001), (19.0, 19.0, 27.5, 0.0, 50.0, 0.0921, 0.0037, 0.001001)),
    ("Loam, ve san, stiff", LOAM, 12818812, (20.0, 20.0, 35.0, 1.0, 100.0, 0.0329, 0.0013, 0.001001), (19.0, 19.0, 27.5, 0.0, 50.0, 0.0512, 0.002, 0.001001)),
    ("Peat, mod pl, moderate", PEAT, 6045349, (13.0, 13.0, 15.0, 5.0, 30.0, 0.2302, 0.0115, 0.001001), (12.0, 12.0, 15.0, 2.5, 20.0, 0.307, 0.0153, 0.001001)),
    ("Peat, not pl, weak", PEAT, 6699429, (12.0, 12.0, 15.0, 2.5, 20.0, 0.307, 0.0153, 0.001001), (10.0, 10.0, 15.0, 1.0, 10.0, 0.4605, 0.023, 0.001001)),
    ("Sand, clean, loose", SAND, 1368559, (18.0, 20.0, 32.5, 0.0, 0.0, 0.0048, 0.0, 0.256082), (17.0, 19.0, 30.0, 0.0, 0.0, 0.0144, 0.0, 0.256082)),
    ("Sand, clean, moderate", SAND, 2023919, (19.0, 21.0, 35.0, 0.0, 0.0, 0.0029, 0.0, 0.256082), (18.0, 20.0, 32.5, 0.0, 0.0, 0.0048, 0.0, 0.256082)),
    ("Sand, clean, stiff", SAND, 2679279, (20.0, 22.0, 40.0, 0.0, 0.0, 0.0019, 0.0, 0.256082), (19.0, 21.0, 35.0, 0.0, 0.0, 0.0029, 0.0, 0.256082)),
    ("Sand, sl sil, moderate", SAND, 710639, (19.0, 21.0, 32.5, 0.0, 0.0, 0.0044, 0.0, 0.256082), (18.0, 20.0, 27.0, 0.0, 0.0, 0.0064, 0.0, 0.256082)),
    ("Sand, ve sil, loose", SAND, 711919, (19.0, 21.0, 30.0, 0.0, 0.0, 0.0073, 0.0, 0.256082), (18.0, 20.0, 25.0, 0.0, 0.0, 0.0144, 0.0, 0.256082)),
    ("Undetermined", LOAM, 16777215, (0.01, 0.02, 0.0, 0.0, 0.0, 1.0, 1.0, 0.0), (0.01, 0.02, 0.0, 0.0, 0.0, 1.0, 1.0, 0.0)),
]

MODELS = [(p.BearingPilesModel, bearing_model, 3), (p.TensionPilesModel, tension_model, 4)]


@pytest.mark.parametrize("cls, make, values", MODELS)
def test_rows(cls, make, values):
    rows = cls._default_materials.fget(None)
    assert type(rows) is list and len(rows) == 56
    for row, (name, soil, code, *numbers) in zip(rows, TABLE):
        expected = numbers[values - 3]
        assert type(row) is tuple and len(row) == 11
        assert row[0] == name
        assert row[1] is getattr(p.SoilType, soil)
        assert row[2:10] == expected and all(type(v) is float for v in row[2:10])
        assert isinstance(row[10], Color) and row[10].rovedodi == code


@pytest.mark.parametrize("cls, make, values", MODELS)
def test_model_stores_the_rows_as_materials(cls, make, values):
    model = make()
    assert list(model._materials) == [row[0] for row in TABLE]
    soils = model._serialize()["soils"]
    for name, soil, code, *numbers in TABLE:
        gam_dry, gam_wet, phi, cohesion, cu, cc, ca, e0 = numbers[values - 3]
        assert soils[name] == {
            "color": code, "soil_type": getattr(p.SoilType, soil).value, "gam_dry": gam_dry, "gam_wet": gam_wet,
            "e0": e0, "diameter_d50": 0.2, "min_void_ratio": 0.4, "max_void_ratio": 0.8, "cohesion": cohesion,
            "phi": phi, "cu": cu, "max_cone_resist_type": 0, "max_cone_resist": 0.0, "use_tension": True,
            "ca": ca, "cc": cc}
    assert make(create_default_materials=False)._materials == {}


@pytest.mark.parametrize("make, expected", [
    (bearing_model, [19.0, 19.0, 17.5, 13.0, 100.0, 0.0921, 0.0037, 0.001001]),
    (tension_model, [17.0, 17.0, 17.5, 5.0, 50.0, 0.1535, 0.0061, 0.001001]),
])
def test_spot_check_clay_clean_moderate(make, expected):
    soil = make()._serialize()["soils"]["Clay, clean, moderate"]
    keys = ["gam_dry", "gam_wet", "phi", "cohesion", "cu", "cc", "ca", "e0"]
    assert [soil[k] for k in keys] == expected
    assert (soil["soil_type"], soil["color"]) == (3, 10871201)


@pytest.mark.parametrize("make", [bearing_model, tension_model])
def test_spot_check_undetermined_and_gravel(make):
    soils = make()._serialize()["soils"]
    assert list(soils)[-1] == "Undetermined"
    und = soils["Undetermined"]
    assert (und["soil_type"], und["gam_dry"], und["gam_wet"], und["phi"], und["cohesion"], und["cu"], und["cc"],
            und["ca"], und["e0"], und["color"]) == (2, 0.01, 0.02, 0.0, 0.0, 0.0, 1.0, 1.0, 0.0, 16777215)
    e0 = {name: s["e0"] for name, s in soils.items()}
    bearing = make is bearing_model
    assert e0["Gravel, ve sil, stiff"] == (0.180505 if bearing else 0.256082)
    assert list(e0.values()).count(0.180505) == (1 if bearing else 0)


def test_json_text_shows_floats():
    """18.0, not 18: the values are floats in the text too."""
    text = json.dumps(bearing_model()._serialize()["soils"]["BClay, clean, moderate"])
    assert '"gam_dry": 18.0, "gam_wet": 18.0, "e0": 0.001001' in text and '"cohesion": 8.0, "phi": 20.0' in text


def test_structure():
    bearing = p.BearingPilesModel._default_materials.fget(None)
    tension = p.TensionPilesModel._default_materials.fget(None)
    names = [r[0] for r in bearing]
    assert names == sorted(names) and len(set(names)) == 56
    assert sum(n.startswith("B") for n in names) == 29 and names[-1] == "Undetermined"
    assert max(len(n) for n in names) == 25 and len("BGravel, ve sil, moderate") == 25
    assert [(r[0], r[1], r[10]) for r in bearing] == [(r[0], r[1], r[10]) for r in tension]
    for name, member, *_ in bearing:
        word = name[1:] if name.startswith("B") else name
        expected = "LOAM" if name == "Undetermined" else word.split(",")[0].upper()
        assert member.name == expected
    same = [i + 1 for i, (b, t) in enumerate(zip(bearing, tension)) if b[2:10] == t[2:10]]
    assert same == [3, 7, 10, 12, 15, 19, 22, 26, 29, 56]
    assert all(bearing[i - 1][0].endswith(", stiff") for i in same[:-1])


def test_each_read_builds_new_rows(monkeypatch):
    calls = []
    original = Color.from_rovedodi.__func__

    def counting(cls, code):
        calls.append(code)
        return original(cls, code)

    monkeypatch.setattr(Color, "from_rovedodi", classmethod(counting))
    first = p.BearingPilesModel._default_materials.fget(None)
    second = p.BearingPilesModel._default_materials.fget(None)
    assert len(calls) == 112 and calls[:56] == [row[2] for row in TABLE]
    assert first is not second and first == second
    for a, b in zip(first, second):
        assert a is not b and a[10] is not b[10]
        assert all(x is y for x, y in zip(a[:10], b[:10]))


def test_a_failing_colour_stores_nothing(monkeypatch):
    def failing(code):
        if code == 16777215:
            raise ValueError("no colour")
        return Color.white()

    model = bearing_model(create_default_materials=False)
    monkeypatch.setattr(p, "Color", type("C", (), {"from_rovedodi": staticmethod(failing)}))
    with pytest.raises(ValueError, match="no colour"):
        model._create_default_materials()
    assert model._materials == {}


@pytest.mark.parametrize("cls", [p.BearingPilesModel, p.TensionPilesModel])
def test_constructor_documentation_lists_the_default_names(cls):
    doc = cls.__init__.__doc__
    for name, *_ in TABLE[:-1]:
        assert name in doc
    assert "Undetermined" not in doc
