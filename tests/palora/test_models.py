"""The models: table rules at their limits, check order, validation, reduction rule, the model dict,
and how each public method maps its arguments onto the entities."""
import inspect

import pytest

import tessra.external.palora as p
from tessra.core import Color
from tessra.errors import ModelError

from models_helpers import (PRELIMINARY, add_pile, add_pile_type, add_profile, bearing_model,
                            complete, gef, layers, record_calls, tension_model)

MODELS = [bearing_model, tension_model]


def tables(model):
    return [list(t) for t in (model._materials, model._profiles, model._pile_types, model._piles)]


def refused(model, call, message):
    """`call` raises ModelError with exactly `message` and leaves every table unchanged."""
    before = tables(model)
    with pytest.raises(ModelError) as info:
        call()
    assert str(info.value) == message
    assert tables(model) == before


# ---------------------------------------------------------------- class statement


def test_class_statement():
    assert type(p._Model).__name__ == "ABCMeta"
    assert p._Model.__abstractmethods__ == frozenset({"_default_materials", "_serialize"})
    with pytest.raises(TypeError):
        p._Model(p.ConstructionSequence.CPT_EXCAVATION_INSTALL, None, 0.0)
    assert (p._Model._SOIL_VERSION, p._Model._PALORA_VERSION) == (1003, 1011)
    assert list(vars(p._Model))[:4] == ["__module__", "_SOIL_VERSION", "_PALORA_VERSION", "__init__"]
    members = [n for n in vars(p._Model) if not n.startswith("__") and not n.startswith("_abc")]
    assert members[2:] == ["materials", "profiles", "pile_types", "piles", "_default_materials",
                           "_cone_resistance_reduction_type", "generate_input_file", "_generate_input", "_validate",
                           "_create_material", "_create_default_materials", "_create_profile", "_cpt_from_gef_data",
                           "_create_pile_type", "_create_pile", "_serialize", "_serialize_materials",
                           "_serialize_profiles", "_serialize_pile_types", "_serialize_piles"]
    assert isinstance(vars(p._Model)["_cpt_from_gef_data"], staticmethod)
    assert [n for n in vars(p.BearingPilesModel) if not n.startswith("__") and not n.startswith("_abc")] == [
        "create_material", "create_profile", "import_profile", "_create_pile_type", "create_pile_type",
        "create_pile", "_default_materials", "_serialize"]
    assert [n for n in vars(p.TensionPilesModel) if not n.startswith("__") and not n.startswith("_abc")] == [
        "create_material", "create_profile", "import_profile", "create_pile_type", "create_pile",
        "_default_materials", "_serialize"]
    for cls in (p.BearingPilesModel, p.TensionPilesModel):
        assert cls.__doc__ is None and cls.__module__ == "tessra.external.palora"
        assert cls.__init__.__defaults__ == (None,)
        assert cls.__init__.__kwdefaults__ == {"create_default_materials": True}


@pytest.mark.parametrize("name", ["materials", "profiles", "pile_types", "piles"])
def test_public_properties(name):
    prop = vars(p._Model)[name]
    assert prop.__doc__ == f" Lists all {name.replace('_', ' ')} currently in de model. "
    assert prop.fget.__qualname__ == f"_Model.{name}"
    model = complete(bearing_model())
    assert getattr(model, name) == getattr(model, f"_serialize_{name}")()


def test_enum_defaults_are_the_members_themselves():
    nen = p.CPTRule.NEN
    assert p._Model._cpt_from_gef_data.__defaults__ == (None,)
    assert p._Model._cpt_from_gef_data.__kwdefaults__["cpt_rule"] is nen
    for cls in (p.BearingPilesModel, p.TensionPilesModel):
        for method in (cls.create_profile, cls.import_profile):
            assert method.__kwdefaults__ == {"cpt_rule": nen, "min_layer_thickness": 0.1}
            assert method.__kwdefaults__["cpt_rule"] is nen
        assert cls.import_profile.__defaults__ == (None, None)
        assert cls.create_profile.__defaults__ is None
        assert cls.import_profile.__annotations__["cpt"] == "'GEFData'"
    assert p.TensionPilesModel.create_material.__defaults__ == (0.2, p.MaxConeResistType.STANDARD, 0.0, True, 0.4,
                                                                0.8, None)
    assert p.TensionPilesModel.create_material.__defaults__[1] is p.MaxConeResistType.STANDARD
    assert p.BearingPilesModel.create_material.__defaults__ == (0.2, None)
    assert p.BearingPilesModel.create_pile_type.__defaults__ == (None,) * 10
    assert p.BearingPilesModel.create_pile_type.__kwdefaults__ == {
        "use_pre_2016": False, "as_prefab": False, "qciii_reduction": None, "overrule_tip_section_factor": None,
        "overrule_tip_shape_factor": None}
    assert p.TensionPilesModel.create_pile_type.__defaults__ == (None, None, None)
    assert p.TensionPilesModel.create_pile.__defaults__ == (None,)
    assert p.BearingPilesModel.create_pile.__defaults__ is None


def test_signatures_and_annotations():
    sig = inspect.signature(p._Model._cpt_from_gef_data)
    assert str(sig) == ("(gef_data: \"'GEFData'\", manual_ground_level: 'float' = None, *, "
                        "cpt_rule: 'CPTRule' = <CPTRule.NEN: 0>, min_layer_thickness: 'float' = 0.1) "
                        "-> 'Tuple[str, _CPT]'")
    assert p._Model.generate_input_file.__annotations__ == {"metadata": "Metadata", "as_file": "bool",
                                                            "return": "Union[File, BytesIO]"}
    assert p._Model.generate_input_file.__doc__.startswith("Generate a Palora input file.")
    assert "return as BytesIO (default) or File" in p._Model.generate_input_file.__doc__
    assert list(p.BearingPilesModel.create_profile.__annotations__.items())[4:6] == [
        ("measurements", "List[Tuple[float, float]]"), ("phreatic_level", "float")]
    assert p.TensionPilesModel.create_pile.__annotations__ == {
        "name": "str", "x": "float", "y": "float", "pile_head_level": "float",
        "load_max_min": "Tuple[float, float]", "return": "None"}
    assert p.BearingPilesModel.__init__.__annotations__["calculation_options"] == "BearingPilesCalculationOptions"
    assert p._Model.__init__.__annotations__["calculation_options"] == "_CalculationOptions"
    assert p._Model.__init__.__doc__ is None
    assert vars(p._Model)["_default_materials"].fget.__annotations__ == {"return": "List[tuple]"}


# ---------------------------------------------------------------- table rules


@pytest.mark.parametrize("make", MODELS)
def test_material_names(make):
    model = make(create_default_materials=False)
    model.create_material("m" * 25, p.SoilType.SAND, 18.0, 20.0, 30.0)
    refused(model, lambda: model.create_material("m" * 26, p.SoilType.SAND, 18.0, 20.0, 30.0),
            "Name of material can be max. 25 characters long")
    model._materials["x" * 30] = object()  # the duplicate test comes before the length test
    refused(model, lambda: model.create_material("x" * 30, p.SoilType.SAND, 18.0, 20.0, 30.0),
            f"Material with name '{'x' * 30}' already exists")
    with pytest.raises(TypeError):
        model._create_material(5, object())


def test_default_names_are_taken():
    model = bearing_model()
    refused(model, lambda: model.create_material("Sand, clean, loose", p.SoilType.SAND, 18.0, 20.0, 30.0),
            "Material with name 'Sand, clean, loose' already exists")
    bare = bearing_model(create_default_materials=False)
    bare.create_material("Sand, clean, loose", p.SoilType.SAND, 18.0, 20.0, 30.0)
    assert list(bare._materials) == ["Sand, clean, loose"]


@pytest.mark.parametrize("make", MODELS)
def test_profile_limit_is_counted_first(make):
    model = make()
    for i in range(350):
        add_profile(model, f"P{i}")
    assert len(model._profiles) == 350 and list(model._profiles)[-1] == "P349"
    refused(model, lambda: add_profile(model, "P350"), "Maximum number of profiles is 350 (currently: 350)")
    refused(model, lambda: add_profile(model, "P0"), "Maximum number of profiles is 350 (currently: 350)")


def test_profile_rules_in_order():
    model = bearing_model()
    add_profile(model, "P1")
    refused(model, lambda: add_profile(model, "P1"), "Profile with name 'P1' already exists")
    bad = layers("Sand, clean, moderate", "Clay, clean, stiff", "X", "Y")
    refused(model, lambda: add_profile(model, "P2", profile_layers=bad),
            "Material with name 'X' does not exist (layer 3).")
    refused(model, lambda: add_profile(model, "P1", profile_layers=bad), "Profile with name 'P1' already exists")
    # profile names need no length; layers may be none at all
    add_profile(model, 7)
    model.create_profile("empty", [], 0.0, 0.0, [(0.0, 1.0)], -1.0, -10.0, 1.0, 0.0, 0.0, 0.1)
    assert list(model._profiles) == ["P1", 7, "empty"]


def test_entity_checks_come_before_the_model_rules():
    model = bearing_model()
    add_profile(model, "P1")
    rows = [(-0.01 * i, 1.0) for i in range(5001)]
    refused(model, lambda: add_profile(model, "P1", rows=rows),
            "Maximum number of rows in measurement data is 5000 (5001)")
    many = [p.ProfileLayer(-0.1 * i, "missing") for i in range(101)]
    refused(model, lambda: add_profile(model, "P1", profile_layers=many),
            "Maximum number of layers in profile is 100 (101)")
    add_profile(model, "P5000", rows=rows[:5000])


@pytest.mark.parametrize("make", MODELS)
def test_pile_limits(make):
    model = make()
    add_pile(model, "p" * 10)
    refused(model, lambda: add_pile(model, "p" * 11), "Name of pile can be max. 10 characters long")
    for i in range(199):
        add_pile(model, f"n{i}")
    assert len(model._piles) == 200
    refused(model, lambda: add_pile(model, "new"), "Maximum number of piles reached (200)")
    refused(model, lambda: add_pile(model, "n0"), "Pile with name 'n0' already exists")
    refused(model, lambda: add_pile(model, "q" * 11), "Name of pile can be max. 10 characters long")
    with pytest.raises(TypeError):
        model._create_pile(12, object())


@pytest.mark.parametrize("make", MODELS)
def test_pile_types_have_no_name_or_count_limit(make):
    model = make()
    for i in range(3):
        model._create_pile_type("t" * 100 + str(i), object())
    model._create_pile_type(42, object())
    refused(model, lambda: model._create_pile_type(42, object()), "Pile type with name '42' already exists")


@pytest.mark.parametrize("calculation_type", [p.CalculationType.DESIGN_CALCULATION,
                                              p.CalculationType.COMPLETE_CALCULATION])
def test_verification_allows_one_pile_type(calculation_type):
    model = bearing_model(calculation_type)
    add_pile_type(model, "T1")
    message = "Cannot create more than 1 pile type in combination with calculation of type 'Verification'"
    refused(model, lambda: add_pile_type(model, "T2"), message)
    refused(model, lambda: add_pile_type(model, "T1"), message)
    # the pile type is built and validated before the rule
    refused(model, lambda: model.create_pile_type("T3", p.UserPile(1.2, 0.09), p.PileType.MV, p.PileSlipLayer.NONE),
            "Shape 'UserPile' is not a valid option for Bearing Piles (EC7-NL) model")


@pytest.mark.parametrize("calculation_type", [p.CalculationType.INDICATION_BEARING_CAPACITY, PRELIMINARY,
                                              p.CalculationType.PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY])
def test_preliminary_design_allows_many_pile_types(calculation_type):
    model = bearing_model(calculation_type)
    for name in ("T1", "T2", "T3"):
        add_pile_type(model, name)
    refused(model, lambda: add_pile_type(model, "T1"), "Pile type with name 'T1' already exists")


def test_tension_model_allows_many_pile_types():
    model = tension_model()
    for name in ("T1", "T2"):
        add_pile_type(model, name)
    assert list(model._pile_types) == ["T1", "T2"]


# ---------------------------------------------------------------- validation and model dict


@pytest.mark.parametrize("steps, message", [
    ((), "Invalid model: create or import at least 1 profile."),
    ((add_pile_type, add_pile), "Invalid model: create or import at least 1 profile."),
    ((add_profile,), "Invalid model: create at least 1 pile type."),
    ((add_profile, add_pile), "Invalid model: create at least 1 pile type."),
    ((add_profile, add_pile_type), "Invalid model: create at least 1 pile."),
])
def test_validation(steps, message):
    model = bearing_model()
    for step in steps:
        step(model)
    with pytest.raises(ModelError, match=message.replace(".", r"\.") + "$"):
        model._validate()
    add_profile(model, "another")
    add_pile_type(model, "another")
    add_pile(model, "another")
    assert model._validate() is None


@pytest.mark.parametrize("value, kind", [(None, "SAFE"), (0, "BEGEMANN"), (2.5, "BEGEMANN"), (True, "BEGEMANN"),
                                         ("far", "MANUAL"), ([1.0], "MANUAL")])
def test_reduction_rule(value, kind):
    model = bearing_model(reduction=value)
    member = getattr(p._ReductionConeResistance, kind)
    assert model._cone_resistance_reduction_type is member
    d = model._serialize()
    assert d["cone_resistance_reduction_type"] == member.value
    written = d["reduction_cone_resistance"]
    assert written is value if value is not None else (written == 0 and type(written) is int)
    model._reduction_cone_resistance = "changed"  # read at every serialization
    assert model._serialize()["cone_resistance_reduction_type"] == 2


@pytest.mark.parametrize("make, model_type", [(bearing_model, 0), (tension_model, 1)])
def test_model_dict(make, model_type):
    model = complete(make())
    model.create_material("aardvark", p.SoilType.SAND, 18.0, 20.0, 30.0)
    model.create_material("BClay, clean, moderatf", p.SoilType.CLAY, 18.0, 20.0, 30.0)
    d = model._serialize()
    assert list(d) == ["model_type", "construction_sequence", "calculation_options", "excavation_level",
                       "cone_resistance_reduction_type", "reduction_cone_resistance", "soil_names", "soils",
                       "profiles", "pile_types", "piles"]
    assert d["model_type"] == model_type
    assert d["construction_sequence"] == model._construction_sequence.value
    assert d["calculation_options"] == model._calculation_options._serialize()
    assert d["excavation_level"] == model._excavation_level
    assert d["soil_names"] == sorted(model._materials) and d["soil_names"][-1] == "aardvark"
    assert d["soil_names"].index("BClay, clean, moderatf") == 1
    assert list(d["soils"]) == list(model._materials)
    assert d["soils"]["aardvark"] == model._materials["aardvark"].serialize()
    assert d["profiles"] == [model._profiles["P1"].serialize("P1")]
    assert d["pile_types"] == [model._pile_types["T1"].serialize("T1")]
    assert d["piles"] == [model._piles["p1"].serialize("p1")]
    assert model._serialize() is not d and model._serialize() == d


def test_empty_model_dict():
    d = bearing_model(create_default_materials=False)._serialize()
    assert d["soil_names"] == [] and d["soils"] == {} and d["profiles"] == [] and d["piles"] == []


@pytest.mark.parametrize("broken, error", [("_construction_sequence", AttributeError),
                                           ("_calculation_options", AttributeError)])
def test_model_dict_needs_members_and_options(broken, error):
    model = bearing_model()
    setattr(model, broken, 3)
    with pytest.raises(error):
        model._serialize()


def test_unorderable_material_names():
    model = bearing_model()
    model._create_material(("tuple",), object())
    with pytest.raises(TypeError):
        model._serialize()


def test_a_default_row_of_ten_items(monkeypatch):
    rows = p.BearingPilesModel._default_materials.fget(None)
    rows[3] = rows[3][:10]

    class Short(p.BearingPilesModel):
        _default_materials = property(lambda self: rows)

    with pytest.raises(ValueError, match="not enough values to unpack"):
        Short(p.ConstructionSequence.CPT_EXCAVATION_INSTALL, None, 0.0)


# ---------------------------------------------------------------- argument mapping


def test_bearing_create_methods_map_their_arguments(monkeypatch):
    model = bearing_model(create_default_materials=False)
    log = record_calls(monkeypatch, "_Material", "_CPT", "_Profile", "_BearingPileTypeConfig", "_PileType", "_Pile")
    red = Color(255, 0, 0)
    model.create_material("M", p.SoilType.SAND, 18.0, 20.0, 32.5, 0.3, red)
    model.create_material("N", p.SoilType.CLAY, 16.0, 17.0, 20.0)
    assert log[0] == ("_Material", (p.SoilType.SAND, 18.0, 20.0, red), [("phi", 32.5), ("diameter_d50", 0.3)])
    assert log[1] == ("_Material", (p.SoilType.CLAY, 16.0, 17.0, None), [("phi", 20.0), ("diameter_d50", 0.2)])
    assert model._materials["M"].color is red

    log.clear()
    ly = layers("M")
    model.create_profile("P", ly, 1.0, 2.0, ((-0.5, 1.2), [-1.0, 3.4]), -1.0, -12.0, 1.5, -2.0, -4.0, 0.05,
                         cpt_rule=p.CPTRule.CUR, min_layer_thickness=0.2)
    (_, cpt_args, cpt_kw), (_, prof_args, prof_kw) = log
    assert cpt_args == ([[-0.5, 1.2], [-1.0, 3.4]], -0.5, p.CPTRule.CUR, 0.2) and cpt_kw == [("imported", False)]
    assert all(type(row) is list for row in cpt_args[0])
    assert prof_args[1:] == (ly, 1.0, 2.0, -1.0) and prof_args[0] is model._profiles["P"]._cpt
    assert prof_kw == [("pile_tip_level", -12.0), ("overconsolidation_ratio", 1.5),
                       ("top_positive_skin_friction", -2.0), ("bottom_negative_skin_friction", -4.0),
                       ("expected_ground_level_settlement", 0.05)]
    assert model._profiles["P"].layers is ly

    log.clear()
    shape = p.RoundPile(0.4)
    model.create_pile_type("T", shape, p.PileType.BORED_DRILLING, p.PileSlipLayer.USER_DEFINED, None, None, None,
                           None, p.PileMaterial.USER_DEFINED, 1.1, 1.2, 1.3, 2.1e7, 0.0, use_pre_2016=True,
                           as_prefab=True, qciii_reduction=50.0, overrule_tip_section_factor=1.0,
                           overrule_tip_shape_factor=2.0)
    (_, config_args, config_kw), (_, type_args, type_kw) = log
    assert config_args == (p.PileType.BORED_DRILLING, p.PileSlipLayer.USER_DEFINED, None, None, None, None,
                           p.PileMaterial.USER_DEFINED, 1.1, 1.2, 1.3, 2.1e7, 0.0, True, True, 50.0, 1.0, 2.0)
    assert config_kw == [] and type_kw == [] and type_args[0] is shape
    assert model._pile_types["T"]._config._material_property == 2.1e7

    log.clear()
    model.create_pile("p", 1.0, 2.0, -0.5, 3.0, 500.0, 400.0)
    assert log == [("_Pile", (1.0, 2.0), [("pile_head_level", -0.5), ("surcharge", 3.0),
                                          ("limit_state_str_geo", 500.0), ("serviceability_limit_state", 400.0)])]
    assert model._piles["p"].serialize("p")["load_max_min"] is None


def test_bearing_user_defined_material_needs_e_modulus():
    model = bearing_model()
    refused(model, lambda: model.create_pile_type("T", p.RoundPile(0.4), p.PileType.BORED_DRILLING,
                                                  p.PileSlipLayer.NONE, material=p.PileMaterial.USER_DEFINED),
            "'unit_weight_material/e_modulus_material' must be set if 'material' is PileMaterial.USER_DEFINED")


def test_tension_create_methods_map_their_arguments(monkeypatch):
    model = tension_model(create_default_materials=False)
    log = record_calls(monkeypatch, "_Material", "_CPT", "_Profile", "_TensionPileTypeConfig", "_PileType", "_Pile")
    model.create_material("M", p.SoilType.SAND, 18.0, 20.0, 32.5)
    model.create_material("N", p.SoilType.SAND, 18.0, 20.0, 32.5, 0.3, p.MaxConeResistType.MANUAL, 15.0, False,
                          0.45, 0.85, None)
    assert log[0] == ("_Material", (p.SoilType.SAND, 18.0, 20.0, None), [
        ("phi", 32.5), ("diameter_d50", 0.2), ("max_cone_resist_type", p.MaxConeResistType.STANDARD),
        ("max_cone_resist", 0.0), ("min_void_ratio", 0.4), ("max_void_ratio", 0.8), ("use_tension", True)])
    assert log[1][2] == [("phi", 32.5), ("diameter_d50", 0.3), ("max_cone_resist_type", p.MaxConeResistType.MANUAL),
                         ("max_cone_resist", 15.0), ("min_void_ratio", 0.45), ("max_void_ratio", 0.85),
                         ("use_tension", False)]

    log.clear()
    model.create_profile("P", layers("M"), 1.0, 2.0, [(-0.5, 1.2)], -1.0, -12.0, -3.0)
    assert log[0][1][1:] == (-0.5, p.CPTRule.NEN, 0.1) and log[0][2] == [("imported", False)]
    assert log[1][1][2:] == (1.0, 2.0, -1.0)
    assert log[1][2] == [("pile_tip_level", -12.0), ("top_tension_zone", -3.0)]

    log.clear()
    model.import_profile(gef(), layers("M"), 1.0, 2.0, -1.0, -12.0, -3.0, name="", manual_ground_level=0.5,
                         cpt_rule=p.CPTRule.TYPE_3, min_layer_thickness=0.3)
    assert log[0][1][1:] == (0.5, p.CPTRule.TYPE_3, 0.3) and log[0][2][0] == ("imported", True)
    assert log[1][2] == [("pile_tip_level", -12.0), ("top_tension_zone", -3.0)]
    assert list(model._profiles) == ["P", "CPT-01"]

    log.clear()
    shape = p.RoundPile(0.4)
    model.create_pile_type("T", shape, p.PileType.BORED_DRILLING, p.PileTypeClayLoamPeat.USER_DEFINED,
                           p.PileMaterial.USER_DEFINED, 1.1, 1.2, 24.0)
    assert log[0] == ("_TensionPileTypeConfig", (p.PileType.BORED_DRILLING, p.PileTypeClayLoamPeat.USER_DEFINED,
                                                 p.PileMaterial.USER_DEFINED, 1.1, 1.2, 24.0), [])
    assert log[1][1][0] is shape

    log.clear()
    model.create_pile("p", 1.0, 2.0, -0.5)
    model.create_pile("q", 1.0, 2.0, -0.5, (300.0, -50.0))
    assert log == [("_Pile", (1.0, 2.0), [("pile_head_level", -0.5), ("load_max_min", None)]),
                   ("_Pile", (1.0, 2.0), [("pile_head_level", -0.5), ("load_max_min", (300.0, -50.0))])]


@pytest.mark.parametrize("make", MODELS)
def test_import_profile_names(make):
    model = make()
    zone = (-12.0, 1.0, 0.0, 0.0, 0.1) if make is bearing_model else (-12.0, -3.0)
    for given in (None, ""):
        fresh = make()
        fresh.import_profile(gef(), layers(), 0.0, 0.0, -1.0, *zone, given)
        assert list(fresh._profiles) == ["CPT-01"]
    model.import_profile(gef(), layers(), 0.0, 0.0, -1.0, *zone, "mine")
    assert list(model._profiles) == ["mine"]
    refused(model, lambda: model.import_profile(gef(name="x"), layers(), 0.0, 0.0, -1.0, *zone, "mine"),
            "Profile with name 'mine' already exists")


@pytest.mark.parametrize("make", MODELS)
def test_create_profile_needs_rows(make):
    model = make()
    with pytest.raises(IndexError):
        add_profile(model, rows=[])
    with pytest.raises(TypeError):
        add_profile(model, rows=[5])
    with pytest.raises(TypeError):
        add_profile(model, rows=5)
    assert model._profiles == {}


def test_wrong_calls_raise_type_error():
    model = bearing_model()
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'serviceability_limit_state'"):
        model.create_pile("p", 0.0, 0.0, 0.0, 0.0, 0.0)
    with pytest.raises(TypeError, match="unexpected keyword argument 'load_max_min'"):
        model.create_pile("p", 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, load_max_min=None)
    with pytest.raises(TypeError):
        model.create_pile_type("T", p.RoundPile(0.4), p.PileType.BORED_DRILLING, p.PileSlipLayer.NONE, *[None] * 11)


def test_create_pile_type_reads_the_options_last():
    model = bearing_model()
    model._calculation_options = object()
    with pytest.raises(AttributeError):
        add_pile_type(model)
    assert model._pile_types == {}
