import datetime as dt
import inspect

import pytest

import tessra.external.palora as palora
from tessra.core import Color
from tessra.errors import ModelError
from tessra.external.palora import CPTRule, MaxConeResistType, ProfileLayer, SoilType, _CPT, _Material, _Profile

MODULE = "tessra.external.palora"

# ---------------------------------------------------------------- _Material

MATERIAL_KEYS = ["color", "soil_type", "gam_dry", "gam_wet", "e0", "diameter_d50", "min_void_ratio",
                 "max_void_ratio", "cohesion", "phi", "cu", "max_cone_resist_type", "max_cone_resist",
                 "use_tension", "ca", "cc"]


def test_material_defaults_serialize():
    doc = _Material(SoilType.SAND, 18.0, 20.0).serialize()
    assert list(doc) == MATERIAL_KEYS
    assert doc == {
        "color": Color.white().rovedodi, "soil_type": 1, "gam_dry": 18.0, "gam_wet": 20.0, "e0": 0.001001,
        "diameter_d50": 0.2, "min_void_ratio": 0.4, "max_void_ratio": 0.8, "cohesion": 0.0, "phi": 20.0,
        "cu": 0.0, "max_cone_resist_type": 0, "max_cone_resist": 0.0, "use_tension": True, "ca": 1.0, "cc": 1.0,
    }


def test_material_stores_everything_as_given_in_order():
    color = Color.from_rovedodi(0x123456)
    values = dict(e0=0, diameter_d50="d50", min_void_ratio=None, max_void_ratio=[1], cohesion=2.5, phi=30,
                  cu=-1, max_cone_resist_type=MaxConeResistType.MANUAL, max_cone_resist=12.0, use_tension=False,
                  ca=0.0, cc=0.5)
    mat = _Material(SoilType.PEAT, 10, 11, color, **values)
    assert list(vars(mat)) == ["_gam_dry", "_gam_wet", "_color", "_soil_type", *("_" + k for k in values)]
    assert mat.color is color
    assert all(getattr(mat, "_" + k) is v for k, v in values.items())
    doc = mat.serialize()
    assert (doc["color"], doc["soil_type"], doc["max_cone_resist_type"]) == (0x123456, 4, 1)
    assert doc["max_void_ratio"] is values["max_void_ratio"]
    assert {k: doc[k] for k in values if k != "max_cone_resist_type"} == {
        k: v for k, v in values.items() if k != "max_cone_resist_type"}


class _Falsy:
    def __bool__(self):
        return False


@pytest.mark.parametrize("color", [None, 0, "", _Falsy()])
def test_material_falsy_colour_becomes_white_made_at_construction(monkeypatch, color):
    made = []

    class Palette:
        @staticmethod
        def white():
            made.append(object())
            return made[-1]

    monkeypatch.setattr(palora, "Color", Palette)
    mat = _Material(SoilType.CLAY, 1.0, 2.0, color)
    assert len(made) == 1 and mat.color is made[0]


@pytest.mark.parametrize(
    "kwargs, error",
    [
        ({"soil_type": 1}, AttributeError),
        ({"max_cone_resist_type": 0}, AttributeError),
        ({"color": "red"}, AttributeError),
    ],
)
def test_material_serializer_relies_on_members_and_colour_codes(kwargs, error):
    args = {"soil_type": SoilType.SAND, "gam_dry": 1.0, "gam_wet": 2.0, **kwargs}
    mat = _Material(**args)
    with pytest.raises(error):
        mat.serialize()


def test_material_keyword_only_values_and_required_arguments():
    with pytest.raises(TypeError, match="takes from 4 to 5 positional arguments but 6 were given"):
        _Material(SoilType.SAND, 1.0, 2.0, None, 0.5)
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'gam_wet'"):
        _Material(SoilType.SAND, 1.0)


def test_material_introspection():
    init = _Material.__init__
    assert init.__kwdefaults__["max_cone_resist_type"] is MaxConeResistType.STANDARD
    assert init.__defaults__ == (None,)
    assert init.__kwdefaults__ == {
        "e0": 0.001001, "diameter_d50": 0.2, "min_void_ratio": 0.4, "max_void_ratio": 0.8, "cohesion": 0.0,
        "phi": 20.0, "cu": 0.0, "max_cone_resist_type": MaxConeResistType.STANDARD, "max_cone_resist": 0.0,
        "use_tension": True, "ca": 1.0, "cc": 1.0,
    }
    assert init.__annotations__ == {
        "soil_type": "SoilType", "gam_dry": "float", "gam_wet": "float", "color": "Color", "e0": "float",
        "diameter_d50": "float", "min_void_ratio": "float", "max_void_ratio": "float", "cohesion": "float",
        "phi": "float", "cu": "float", "max_cone_resist_type": "MaxConeResistType", "max_cone_resist": "float",
        "use_tension": "bool", "ca": "float", "cc": "float",
    }
    kinds = [p.kind.name for p in inspect.signature(init).parameters.values()]
    assert kinds == ["POSITIONAL_OR_KEYWORD"] * 5 + ["KEYWORD_ONLY"] * 12
    assert _Material.serialize.__annotations__ == {"return": "Dict[str, Any]"}


# ---------------------------------------------------------------- _CPT

CPT_KEYS = ["measurements", "ground_level", "rule", "min_layer_thickness", "imported", "project_name", "project_id",
            "client_name", "file_date", "gef_version", "x", "y", "excavation_depth"]


@pytest.mark.parametrize("rows, accepted", [(0, True), (1, True), (5000, True), (5001, False), (7000, False)])
def test_cpt_row_limit(rows, accepted):
    measurements = [[-float(i) / 10, 1.0] for i in range(rows)]
    if accepted:
        assert _CPT(measurements, 0.0, imported=False)._measurements is measurements
    else:
        obj = _CPT.__new__(_CPT)
        with pytest.raises(ModelError) as info:
            obj.__init__(measurements, 0.0, imported=False)
        assert str(info.value) == f"Maximum number of rows in measurement data is 5000 ({rows})"
        assert vars(obj) == {}


def test_cpt_defaults_serialize():
    rows = [[-1.0, 2.5], [-1.5, 3.0]]
    doc = _CPT(rows, -1.2, imported=False).serialize()
    assert list(doc) == CPT_KEYS
    assert doc == {
        "measurements": rows, "ground_level": -1.2, "rule": 0, "min_layer_thickness": 0.1, "imported": False,
        "project_name": "Unknown", "project_id": "", "client_name": "Unknown", "file_date": "1900-01-01",
        "gef_version": "Unknown", "x": 987000000.0, "y": 987000000.0, "excavation_depth": 0.0,
    }
    assert doc["measurements"] is rows


def test_cpt_stores_everything_as_given():
    when = dt.datetime(2021, 6, 30, 23, 59, 1)
    values = dict(project_name="P", project_id="ID", client_name="C", file_date=when, gef_version="1.1.0",
                  x=1.0, y=2.0, excavation_depth=-3.0)
    cpt = _CPT([], 0.5, CPTRule.QC_ONLY, 0.2, imported=True, **values)
    assert list(vars(cpt)) == ["_" + k for k in CPT_KEYS]
    assert all(getattr(cpt, "_" + k) is v for k, v in values.items())
    doc = cpt.serialize()
    assert (doc["rule"], doc["min_layer_thickness"], doc["imported"]) == (3, 0.2, True)
    assert doc["file_date"] == "2021-06-30"  # the time of day is dropped
    assert cpt.serialize() == doc


def test_cpt_default_date_is_made_at_construction_from_the_module_datetime(monkeypatch):
    made = []

    class Clock:
        def __init__(self, *args):
            made.append(args)

        def strftime(self, fmt):
            return fmt

    monkeypatch.setattr(palora, "datetime", Clock)
    cpt = _CPT([], 0.0, imported=False, file_date="")
    assert made == [(1900, 1, 1)]
    assert isinstance(cpt._file_date, Clock)
    assert cpt.serialize()["file_date"] == "%Y-%m-%d"


@pytest.mark.parametrize(
    "build, error, message",
    [
        (lambda: _CPT([], 0.0), TypeError, "missing 1 required keyword-only argument: 'imported'"),
        (lambda: _CPT(5, 0.0, imported=False), TypeError, "has no len"),
        (lambda: _CPT((r for r in []), 0.0, imported=False), TypeError, "has no len"),
        (lambda: _CPT([], 0.0, 0, imported=False).serialize(), AttributeError, "value"),
        (lambda: _CPT([], 0.0, imported=False, file_date="2020").serialize(), AttributeError, "strftime"),
    ],
)
def test_cpt_failures_are_the_interpreters(build, error, message):
    with pytest.raises(error, match=message):
        build()


def test_cpt_introspection():
    init = _CPT.__init__
    assert init.__defaults__ == (CPTRule.NEN, 0.1)
    assert init.__defaults__[0] is CPTRule.NEN
    assert init.__kwdefaults__ == {
        "project_name": "Unknown", "project_id": "", "client_name": "Unknown", "file_date": None,
        "gef_version": "Unknown", "x": 987000000.0, "y": 987000000.0, "excavation_depth": 0.0,
    }
    assert init.__annotations__ == {
        "measurements": "List[List[float]]", "ground_level": "float", "rule": "CPTRule",
        "min_layer_thickness": "float", "imported": "bool", "project_name": "str", "project_id": "str",
        "client_name": "str", "file_date": "datetime", "gef_version": "str", "x": "float", "y": "float",
        "excavation_depth": "float",
    }
    assert list(inspect.signature(init).parameters) == ["self", *CPT_KEYS]


# ---------------------------------------------------------------- ProfileLayer


def test_profile_layer_serializes_with_defaults():
    layer = ProfileLayer(-2.0, "Sand, clean, moderate")
    assert layer._serialize() == {"top_level": -2.0, "material": "Sand, clean, moderate",
                                  "ad_pore_pressure_at_top": 0.0, "ad_pore_pressure_at_bottom": 0.0, "ocr": 1.0}
    assert list(layer._serialize()) == ["top_level", "material", "ad_pore_pressure_at_top",
                                        "ad_pore_pressure_at_bottom", "ocr"]
    assert layer.material == "Sand, clean, moderate"


def test_profile_layer_stores_as_given():
    name = object()
    layer = ProfileLayer(1, name, 0, None, 2)
    assert layer.material is name and layer._material is name
    assert list(vars(layer)) == ["_top_level", "_material", "_ad_pore_pressure_at_top", "_ad_pore_pressure_at_bottom",
                                 "_ocr"]
    assert layer._serialize() == {"top_level": 1, "material": name, "ad_pore_pressure_at_top": 0,
                                  "ad_pore_pressure_at_bottom": None, "ocr": 2}
    with pytest.raises(AttributeError):
        layer.material = "other"


def test_profile_layer_introspection():
    init = ProfileLayer.__init__
    assert init.__defaults__ == (0.0, 0.0, 1.0)
    assert init.__annotations__ == {"top_level": "float", "material": "str", "ad_pore_pressure_at_top": "float",
                                    "ad_pore_pressure_at_bottom": "float", "ocr": "float"}
    assert init.__kwdefaults__ is None
    assert ProfileLayer._serialize.__annotations__ == {"return": "Dict[str, Any]"}
    prop = vars(ProfileLayer)["material"]
    assert isinstance(prop, property) and prop.fset is None
    assert prop.fget.__annotations__ == {"return": "str"}
    assert "[kN/m2]" in init.__doc__ and "tension" in init.__doc__


# ---------------------------------------------------------------- _Profile

OPTIONAL_FALLBACKS = {"pile_tip_level": 0.0, "overconsolidation_ratio": 1.0, "top_positive_skin_friction": 0.0,
                      "bottom_negative_skin_friction": 0.0, "expected_ground_level_settlement": 0.11,
                      "top_tension_zone": 0.0}


@pytest.fixture
def cpt():
    return _CPT([[-1.0, 2.0]], 0.0, imported=False)


@pytest.mark.parametrize("count, accepted", [(0, True), (1, True), (100, True), (101, False), (250, False)])
def test_profile_layer_limit(cpt, count, accepted):
    layers = [ProfileLayer(-i, "Sand") for i in range(count)]
    if accepted:
        assert _Profile(cpt, layers, 0.0, 0.0, -1.0).layers is layers
    else:
        obj = _Profile.__new__(_Profile)
        with pytest.raises(ModelError) as info:
            obj.__init__(cpt, layers, 0.0, 0.0, -1.0)
        assert str(info.value) == f"Maximum number of layers in profile is 100 ({count})"
        assert vars(obj) == {}


def test_profile_serializes_with_written_defaults(cpt):
    layers = [ProfileLayer(0.0, "Clay"), ProfileLayer(-3.0, "Sand", ocr=2.0)]
    doc = _Profile(cpt, layers, 10.0, 20.0, -0.5).serialize("P1")
    assert list(doc) == ["name", "cpt", "layers", "x", "y", "phreatic_level", *OPTIONAL_FALLBACKS]
    assert doc["name"] == "P1"
    assert doc["cpt"] == cpt.serialize()
    assert doc["layers"] == [layer._serialize() for layer in layers]
    assert (doc["x"], doc["y"], doc["phreatic_level"]) == (10.0, 20.0, -0.5)
    assert {k: doc[k] for k in OPTIONAL_FALLBACKS} == OPTIONAL_FALLBACKS


def test_profile_writes_given_zeros_and_nulls_for_positional_none(cpt):
    given = {k: 0 for k in OPTIONAL_FALLBACKS} | {"overconsolidation_ratio": 0.0, "pile_tip_level": -15.0}
    doc = _Profile(cpt, [], None, None, None, **given).serialize("p")
    assert (doc["x"], doc["y"], doc["phreatic_level"], doc["layers"]) == (None, None, None, [])
    assert {k: doc[k] for k in given} == given


def test_profile_keeps_the_given_objects_and_sees_later_changes(cpt):
    layers = []
    values = dict(pile_tip_level=-10.0, overconsolidation_ratio=1.5, top_positive_skin_friction=-1.0,
                  bottom_negative_skin_friction=-2.0, expected_ground_level_settlement=0.2, top_tension_zone=-3.0)
    profile = _Profile(cpt, layers, 1.0, 2.0, 3.0, **values)
    assert list(vars(profile)) == ["_cpt", "_layers", "_x", "_y", "_phreatic_level", *("_" + k for k in values)]
    assert profile._cpt is cpt and profile.layers is layers
    layers.append(ProfileLayer(0.0, "Peat"))
    doc = profile.serialize("late")
    assert [d["material"] for d in doc["layers"]] == ["Peat"]
    assert doc["layers"] is not profile.serialize("late")["layers"]
    assert {k: doc[k] for k in values} == values
    with pytest.raises(AttributeError):
        profile.layers = []


def test_profile_reads_layers_through_iteration(cpt):
    layers = (ProfileLayer(0.0, "A"), ProfileLayer(-1.0, "B"))
    doc = _Profile(cpt, layers, 0, 0, 0).serialize("tuple")
    assert [d["material"] for d in doc["layers"]] == ["A", "B"]


@pytest.mark.parametrize(
    "layers, error",
    [
        (5, TypeError),
        (iter([]), TypeError),
        (["not a layer"], AttributeError),
    ],
)
def test_profile_failures_are_the_interpreters(cpt, layers, error):
    with pytest.raises(error):
        _Profile(cpt, layers, 0, 0, 0).serialize("x")


def test_profile_introspection():
    init = _Profile.__init__
    assert init.__defaults__ is None
    assert init.__kwdefaults__ == dict.fromkeys(OPTIONAL_FALLBACKS)
    assert init.__annotations__ == {"cpt": "_CPT", "layers": "List[ProfileLayer]", "x": "float", "y": "float",
                                    "phreatic_level": "float", **dict.fromkeys(OPTIONAL_FALLBACKS, "float")}
    kinds = [p.kind.name for p in inspect.signature(init).parameters.values()]
    assert kinds == ["POSITIONAL_OR_KEYWORD"] * 6 + ["KEYWORD_ONLY"] * 6
    assert _Profile.serialize.__annotations__ == {"name": "str", "return": "Dict[str, Any]"}
    prop = vars(_Profile)["layers"]
    assert isinstance(prop, property) and prop.fset is None
    assert prop.fget.__annotations__ == {"return": "List[ProfileLayer]"}


# ---------------------------------------------------------------- the four classes


@pytest.mark.parametrize(
    "cls, members",
    [
        (_Material, ["__init__", "color", "serialize"]),
        (_CPT, ["__init__", "serialize"]),
        (ProfileLayer, ["__init__", "material", "_serialize"]),
        (_Profile, ["__init__", "layers", "serialize"]),
    ],
)
def test_class_layout(cls, members):
    assert type(cls) is type and cls.__bases__ == (object,)
    assert cls.__module__ == MODULE and cls.__qualname__ == cls.__name__
    assert cls.__doc__ is None
    assert [k for k in vars(cls) if not k.startswith("__") or k == "__init__"] == members
    for name in members:
        member = vars(cls)[name]
        func = member.fget if isinstance(member, property) else member
        assert func.__qualname__ == f"{cls.__name__}.{name}"
        assert func.__module__ == MODULE
    if cls is not ProfileLayer:
        assert cls.__init__.__doc__ is None
