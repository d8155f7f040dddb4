import inspect
from abc import ABCMeta

import pytest

import tessra.external.palora as palora
from tessra.errors import ModelError

PT = palora.PileType
Clay = palora.PileTypeClayLoamPeat
Mat = palora.PileMaterial
Slip = palora.PileSlipLayer
Curve = palora.PileLoadSettlementCurve
Bearing = palora._BearingPileTypeConfig
Tension = palora._TensionPileTypeConfig

UD3 = "(<PileType.USER_DEFINED_VIBRATING: 25>, <PileType.USER_DEFINED_LOW_VIBRATING: 26>, <PileType.USER_DEFINED: 27>)"
UD2 = "(<PileType.USER_DEFINED_VIBRATING: 25>, <PileType.USER_DEFINED_LOW_VIBRATING: 26>)"
B3 = "'unit_weight_material/e_modulus_material' must be set if 'material' is PileMaterial.USER_DEFINED"

VALID_TYPES = {
    "RectPile": ["PREFAB_CONCRETE", "BORED_DRILLING"],
    "RectEnlPile": ["PREFAB_CONCRETE"],
    "UserPile": ["STEEL", "MV"],
    "SectionPile": ["STEEL"],
    "RoundPile": ["DRIVEN_TUBE_BACK_DRIVING", "DRIVEN_TUBE_BACK_VIBRATION", "STRAIGHT_TIMBER", "SCREW_WITH_GROUT",
                  "CONTINUOUS_FLIGHT_AUGER", "BORED_DRILLING", "BORED_SHELLING", "MICRO_DOUBLE_EXTORTED",
                  "MICRO_DOUBLE_NOT_EXTORTED", "MICRO_SINGLE_EXTORTED", "MICRO_SINGLE_NOT_EXTORTED",
                  "MICRO_ANCHOR_BORED", "MICRO_ANCHOR_SCREWED", "MICRO_VIBRATED"],
    "TaperPile": ["TAPERED_TIMBER"],
    "HollowPile": ["CLOSED_STEEL", "PREFAB_WITH_GROUT", "PREFAB_WITHOUT_GROUT", "GROUTED_STEEL_PROFILE",
                   "GROUTED_STEEL_PIPE"],
    "HollowOpenPile": ["OPEN_STEEL"],
    "RoundEnlPile": ["PREFAB_CONCRETE"],
    "LostTipPile": ["SCREW_LOST_TIP"],
    "DrivenBasePile": ["DRIVEN_TUBE_BACK_DRIVING", "DRIVEN_TUBE_BACK_VIBRATION"],
    "HShapedPile": ["STEEL"],
}


def bearing(pile_type=PT.PREFAB_CONCRETE, slip_layer=Slip.NONE, **kw):
    return Bearing(pile_type, slip_layer, **kw)


def tension(type_sand_gravel=PT.STEEL, type_clay_loam_peat=Clay.ACCORDING_TO_STANDARD, material=Mat.STEEL, **kw):
    return Tension(type_sand_gravel, type_clay_loam_peat, material, **kw)


def raises(message, call, *args, **kw):
    with pytest.raises(ModelError) as info:
        call(*args, **kw)
    assert str(info.value) == message


# ---------------------------------------------------------------- class statements


def test_config_classes():
    base = palora._PileTypeConfig
    with pytest.raises(TypeError, match="abstract"):
        base()
    assert type(base) is ABCMeta and base.__bases__ == (object,)
    assert base.__abstractmethods__ == frozenset({"_type_clay_naming", "validate"})
    for cls in (base, Bearing, Tension):
        assert cls.__doc__ is None and cls.__module__ == "tessra.external.palora"
        assert cls.__name__ not in palora.__all__
    assert Bearing.__bases__ == (base,) and Tension.__bases__ == (base,)
    assert not Bearing.__abstractmethods__ and not Tension.__abstractmethods__
    def members(cls):
        return [k for k in cls.__dict__ if k == "__init__" or not (k.startswith("__") or k == "_abc_impl")]

    assert members(base) == ["_VALID_TYPES", "__init__", "_type_clay_naming", "validate", "serialize"]
    assert members(Bearing) == ["__init__", "_type_clay_naming", "validate", "serialize"]
    assert members(Tension) == ["__init__", "_type_clay_naming", "validate"]
    assert base._type_clay_naming.__isabstractmethod__ and base.validate.__isabstractmethod__
    assert base._type_clay_naming.fget(tension()) is None and base.validate(tension(), palora.RoundPile) is None
    assert [n for n in vars(palora) if n in ("_PileTypeConfig", "_BearingPileTypeConfig", "_TensionPileTypeConfig",
                                             "_PileType", "_Pile", "HShapedPile", "_Model")][:6] == [
        "HShapedPile", "_PileTypeConfig", "_BearingPileTypeConfig", "_TensionPileTypeConfig", "_PileType", "_Pile"]


def test_signatures():
    assert str(inspect.signature(palora._PileTypeConfig.__init__)) == (
        "(self, type_sand_gravel: 'PileType' = None, type_clay_loam_peat: 'PileTypeClayLoamPeat' = None, "
        "material: 'PileMaterial' = None, factor_sand_gravel: 'float' = None, factor_clay_loam_peat: 'float' = None, "
        "material_property: 'float' = None)")
    assert str(inspect.signature(Bearing.__init__)) == (
        "(self, pile_type: 'PileType', slip_layer: 'PileSlipLayer', type_sand_gravel: 'PileType' = None, "
        "type_clay_loam_peat: 'PileTypeClayLoamPeat' = None, type_p: 'PileType' = None, "
        "load_settlement_curve: 'PileLoadSettlementCurve' = None, material: 'PileMaterial' = None, "
        "factor_sand_gravel: 'float' = None, factor_clay_loam_peat: 'float' = None, "
        "factor_pile_class: 'float' = None, e_modulus_material: 'float' = None, "
        "slip_layer_adhesion: 'float' = None, use_pre_2016: 'bool' = False, as_prefab: 'bool' = False, "
        "qciii_reduction: 'float' = None, overrule_tip_section_factor: 'float' = None, "
        "overrule_tip_shape_factor: 'float' = None)")
    assert str(inspect.signature(Tension.__init__)) == (
        "(self, type_sand_gravel: 'PileType', type_clay_loam_peat: 'PileTypeClayLoamPeat', "
        "material: 'PileMaterial', factor_sand_gravel: 'float' = None, factor_clay_loam_peat: 'float' = None, "
        "unit_weight_material: 'float' = None)")
    for cls in (palora._PileTypeConfig, Bearing, Tension):
        assert cls.validate.__annotations__ == {"shape": "Type[_PileShape]", "return": "None"}
        assert cls._type_clay_naming.fget.__annotations__ == {"return": "Dict[PileTypeClayLoamPeat, str]"}
        assert cls.serialize.__annotations__ == {"return": "Dict[str, Any]"}
        assert "return" not in cls.__init__.__annotations__
    assert Bearing.validate.__qualname__ == "_BearingPileTypeConfig.validate"
    assert Tension.serialize is palora._PileTypeConfig.serialize


@pytest.mark.parametrize("shape, members", VALID_TYPES.items())
def test_valid_types_table(shape, members):
    table = palora._PileTypeConfig._VALID_TYPES
    assert list(table)[list(VALID_TYPES).index(shape)] is getattr(palora, shape)
    assert table[getattr(palora, shape)] == [PT[m] for m in members]
    assert type(table[getattr(palora, shape)]) is list


def test_valid_types_is_keyed_by_classes():
    table = palora._PileTypeConfig._VALID_TYPES
    assert len(table) == 12 and Bearing._VALID_TYPES is table
    with pytest.raises(KeyError):
        table[palora.RectPile(1.0, 1.0)]


# ---------------------------------------------------------------- construction checks


@pytest.mark.parametrize("make, kw, message", [
    # base checks, through both configurations
    (tension, dict(type_sand_gravel=PT.USER_DEFINED),
     f"'factor_sand_gravel' must be set if 'type_sand_gravel' is one of {UD3}"),
    (bearing, dict(type_sand_gravel=PT.USER_DEFINED_VIBRATING),
     f"'factor_sand_gravel' must be set if 'type_sand_gravel' is one of {UD3}"),
    (tension, dict(type_sand_gravel=PT.USER_DEFINED_LOW_VIBRATING, factor_sand_gravel=9.5),
     "'factor_sand_gravel' must be between 0 and 9 (currently 9.5)"),
    (tension, dict(type_sand_gravel=PT.USER_DEFINED, factor_sand_gravel=-1),
     "'factor_sand_gravel' must be between 0 and 9 (currently -1)"),
    (tension, dict(type_clay_loam_peat=Clay.USER_DEFINED),
     "'factor_clay_loam_peat' must be set if 'type_clay_loam_peat' is PileTypeClayLoamPeat.USER_DEFINED"),
    (bearing, dict(type_clay_loam_peat=Clay.USER_DEFINED, factor_clay_loam_peat=10),
     "'factor_clay_loam_peat' must be between 0 and 9 (currently 10)"),
    (tension, dict(material=Mat.USER_DEFINED), B3),
    (bearing, dict(material=Mat.USER_DEFINED), B3),
    # bearing checks
    (bearing, dict(type_sand_gravel=PT.USER_DEFINED_VIBRATING, factor_sand_gravel=1.0),
     "'PileType.USER_DEFINED_VIBRATING' is not a valid 'type_sand_gravel' option for Bearing Piles (EC7-NL) model"),
    (bearing, dict(type_p=PT.USER_DEFINED_LOW_VIBRATING),
     "'PileType.USER_DEFINED_LOW_VIBRATING' is not a valid 'type_p' option for Bearing Piles (EC7-NL) model"),
    (bearing, dict(pile_type=PT.USER_DEFINED_LOW_VIBRATING),
     f"'type_sand_gravel' must be set if 'pile_type' is one of {UD2}"),
    (bearing, dict(type_p=PT.USER_DEFINED), "'factor_pile_class' must be set if 'type_p' is PileType.USER_DEFINED"),
    (bearing, dict(type_p=PT.USER_DEFINED, factor_pile_class=9.01),
     "'factor_pile_class' must be between 0 and 9 (currently 9.01)"),
    (bearing, dict(slip_layer=Slip.USER_DEFINED),
     "'slip_layer_adhesion' must be set if 'slip_layer' is PileSlipLayer.USER_DEFINED"),
    (bearing, dict(overrule_tip_section_factor=-0.5),
     "'overrule_tip_section_factor' must be between 0 and 10 (currently -0.5)"),
    (bearing, dict(overrule_tip_shape_factor=10.5),
     "'overrule_tip_shape_factor' must be between 0 and 10 (currently 10.5)"),
])
def test_check_messages(make, kw, message):
    raises(message, make, **kw)


USER_PILE = dict(pile_type=PT.USER_DEFINED_VIBRATING, type_sand_gravel=PT.PREFAB_CONCRETE,
                 type_clay_loam_peat=Clay.ACCORDING_TO_STANDARD, material=Mat.CONCRETE, type_p=PT.PREFAB_CONCRETE,
                 load_settlement_curve=Curve.ONE)


@pytest.mark.parametrize("missing", ["type_sand_gravel", "type_clay_loam_peat", "material", "type_p",
                                     "load_settlement_curve"])
def test_user_defined_pile_type_requires_each_setting_in_order(missing):
    order = list(USER_PILE)[1:]
    kw = dict(USER_PILE, **{k: None for k in order[order.index(missing):]})
    raises(f"'{missing}' must be set if 'pile_type' is one of {UD2}", bearing, **kw)


@pytest.mark.parametrize("make, kw, message", [
    # base before bearing: factor set-check before the bearing option check
    (bearing, dict(type_sand_gravel=PT.USER_DEFINED_VIBRATING, type_p=PT.USER_DEFINED_VIBRATING,
                   material=Mat.USER_DEFINED), f"'factor_sand_gravel' must be set if 'type_sand_gravel' is one of {UD3}"),
    (tension, dict(type_sand_gravel=PT.USER_DEFINED, factor_sand_gravel=99, type_clay_loam_peat=Clay.USER_DEFINED,
                   material=Mat.USER_DEFINED), "'factor_sand_gravel' must be between 0 and 9 (currently 99)"),
    (tension, dict(type_clay_loam_peat=Clay.USER_DEFINED, material=Mat.USER_DEFINED),
     "'factor_clay_loam_peat' must be set if 'type_clay_loam_peat' is PileTypeClayLoamPeat.USER_DEFINED"),
    (bearing, dict(material=Mat.USER_DEFINED, type_p=PT.USER_DEFINED_VIBRATING), B3),
    # C1 before C2 before C3
    (bearing, dict(pile_type=PT.USER_DEFINED_VIBRATING, type_sand_gravel=PT.USER_DEFINED_LOW_VIBRATING,
                   factor_sand_gravel=1, type_p=PT.USER_DEFINED_VIBRATING),
     "'PileType.USER_DEFINED_LOW_VIBRATING' is not a valid 'type_sand_gravel' option for Bearing Piles (EC7-NL) model"),
    (bearing, dict(pile_type=PT.USER_DEFINED_VIBRATING, type_p=PT.USER_DEFINED_VIBRATING),
     "'PileType.USER_DEFINED_VIBRATING' is not a valid 'type_p' option for Bearing Piles (EC7-NL) model"),
    # C3 before C4 before C5 before C6 before C7
    (bearing, dict(USER_PILE, type_p=None, factor_pile_class=None, slip_layer=Slip.USER_DEFINED),
     f"'type_p' must be set if 'pile_type' is one of {UD2}"),
    (bearing, dict(type_p=PT.USER_DEFINED, slip_layer=Slip.USER_DEFINED, overrule_tip_section_factor=11),
     "'factor_pile_class' must be set if 'type_p' is PileType.USER_DEFINED"),
    (bearing, dict(slip_layer=Slip.USER_DEFINED, overrule_tip_section_factor=11),
     "'slip_layer_adhesion' must be set if 'slip_layer' is PileSlipLayer.USER_DEFINED"),
    (bearing, dict(overrule_tip_section_factor=11, overrule_tip_shape_factor=11),
     "'overrule_tip_section_factor' must be between 0 and 10 (currently 11)"),
])
def test_first_violation_wins(make, kw, message):
    raises(message, make, **kw)


@pytest.mark.parametrize("make, kw", [
    (tension, dict(type_sand_gravel=PT.USER_DEFINED, factor_sand_gravel=0)),
    (tension, dict(type_sand_gravel=PT.USER_DEFINED, factor_sand_gravel=9)),
    (tension, dict(type_clay_loam_peat=Clay.USER_DEFINED, factor_clay_loam_peat=0.0)),
    (tension, dict(type_clay_loam_peat=Clay.USER_DEFINED, factor_clay_loam_peat=9.0)),
    (bearing, dict(type_p=PT.USER_DEFINED, factor_pile_class=0)),
    (bearing, dict(type_p=PT.USER_DEFINED, factor_pile_class=9)),
    (bearing, dict(overrule_tip_section_factor=0, overrule_tip_shape_factor=10)),
    (bearing, dict(overrule_tip_section_factor=10.0, overrule_tip_shape_factor=0.0)),
    (bearing, dict(slip_layer=Slip.USER_DEFINED, slip_layer_adhesion=0.0)),
    (tension, dict(material=Mat.USER_DEFINED, unit_weight_material=0)),
    (bearing, dict(material=Mat.USER_DEFINED, e_modulus_material=0)),
    # factors of classes that are not user-defined are free
    (tension, dict(factor_sand_gravel=20, factor_clay_loam_peat=-3)),
    (bearing, dict(factor_pile_class=100, type_p=PT.STEEL)),
    (bearing, dict(pile_type=PT.USER_DEFINED)),
    (bearing, USER_PILE),
])
def test_accepted(make, kw):
    make(**kw)


def test_factor_that_cannot_be_compared_raises_type_error():
    with pytest.raises(TypeError, match="'<=' not supported between instances of 'int' and 'str'"):
        tension(type_sand_gravel=PT.USER_DEFINED, factor_sand_gravel="1")
    with pytest.raises(TypeError, match="'<=' not supported"):
        bearing(overrule_tip_shape_factor="3")


def test_range_test_is_chained_through_python_operators():
    calls = []

    class Factor:
        def __ge__(self, other):  # reflected from 0 <= self
            calls.append(("ge", other))
            return True

        def __le__(self, other):
            calls.append(("le", other))
            return False

        def __str__(self):
            return "F"

    raises("'factor_sand_gravel' must be between 0 and 9 (currently F)",
           tension, type_sand_gravel=PT.USER_DEFINED, factor_sand_gravel=Factor())
    assert calls == [("ge", 0), ("le", 9)]


def test_failing_bearing_check_leaves_base_attributes_only():
    seen = {}

    class Spy(Bearing):
        def __init__(self, *args, **kw):
            try:
                super().__init__(*args, **kw)
            finally:
                seen.update(vars(self))

    with pytest.raises(ModelError):
        Spy(PT.PREFAB_CONCRETE, Slip.USER_DEFINED)
    assert list(seen) == ["_type_sand_gravel", "_type_clay_loam_peat", "_material", "_factor_sand_gravel",
                          "_factor_clay_loam_peat", "_material_property"]
    seen.clear()
    with pytest.raises(ModelError):
        Spy(PT.PREFAB_CONCRETE, Slip.NONE, material=Mat.USER_DEFINED)
    assert seen == {}


def test_arguments_stored_unchanged():
    class Value(float):
        pass

    values = [Value(i % 10) for i in range(17)]  # distinct objects, all in range
    params = list(inspect.signature(Bearing.__init__).parameters)[1:]
    config = Bearing(*values)
    expected = ["type_sand_gravel", "type_clay_loam_peat", "material", "factor_sand_gravel", "factor_clay_loam_peat",
                "e_modulus_material", "pile_type", "slip_layer", "slip_layer_adhesion", "type_p", "factor_pile_class",
                "load_settlement_curve", "use_pre_2016", "as_prefab", "qciii_reduction",
                "overrule_tip_section_factor", "overrule_tip_shape_factor"]
    stored = ["_material_property" if p == "e_modulus_material" else "_" + p for p in expected]
    assert list(vars(config)) == stored
    for name, attr in zip(expected, stored):
        assert getattr(config, attr) is values[params.index(name)]
    weight = object()
    assert tension(unit_weight_material=weight)._material_property is weight


# ---------------------------------------------------------------- serialization


def test_bearing_serialize_defaults():
    result = bearing().serialize()
    assert list(result.items()) == [
        ("pile_type", (0, "Prefabricated concrete pile")), ("slip_layer", (0, "None")),
        ("slip_layer_adhesion", None), ("type_p", None), ("factor_pile_class", None),
        ("load_settlement_curve", None), ("use_pre_2016", False), ("as_prefab", False), ("qciii_reduction", None),
        ("overrule_tip_section_factor", None), ("overrule_tip_shape_factor", None), ("type_sand_gravel", None),
        ("factor_sand_gravel", None), ("type_clay_loam_peat", None), ("factor_clay_loam_peat", None),
        ("material", None), ("material_property", None),
    ]


def test_bearing_serialize_everything_set():
    config = Bearing(PT.USER_DEFINED_VIBRATING, Slip.USER_DEFINED, type_sand_gravel=PT.USER_DEFINED,
                     type_clay_loam_peat=Clay.USER_DEFINED, type_p=PT.USER_DEFINED, load_settlement_curve=Curve.THREE,
                     material=Mat.WOOD, factor_sand_gravel=0, factor_clay_loam_peat=0.0, factor_pile_class=1.5,
                     e_modulus_material=3e7, slip_layer_adhesion=0.0, use_pre_2016=True, as_prefab=True,
                     qciii_reduction=0, overrule_tip_section_factor=0.0, overrule_tip_shape_factor=10)
    assert list(config.serialize().items()) == [
        ("pile_type", (25, "User defined (vibrating)")), ("slip_layer", (4, "User defined")),
        ("slip_layer_adhesion", 0.0), ("type_p", (27, "User defined")), ("factor_pile_class", 1.5),
        ("load_settlement_curve", 2), ("use_pre_2016", True), ("as_prefab", True), ("qciii_reduction", 0),
        ("overrule_tip_section_factor", 0.0), ("overrule_tip_shape_factor", 10),
        ("type_sand_gravel", (27, "User defined")), ("factor_sand_gravel", 0),
        ("type_clay_loam_peat", (1, "User defined")), ("factor_clay_loam_peat", 0.0),
        ("material", (2, "Timber")), ("material_property", 3e7),
    ]


@pytest.mark.parametrize("config, expected", [
    (lambda: tension(), [("type_sand_gravel", (10, "Steel section")), ("factor_sand_gravel", None),
                         ("type_clay_loam_peat", (0, "According to standard")), ("factor_clay_loam_peat", None),
                         ("material", (1, "Steel")), ("material_property", None)]),
    (lambda: tension(factor_sand_gravel=20, material=Mat.USER_DEFINED, unit_weight_material=78.5),
     [("type_sand_gravel", (10, "Steel section")), ("factor_sand_gravel", 20),
      ("type_clay_loam_peat", (0, "According to standard")), ("factor_clay_loam_peat", None),
      ("material", (3, "User defined material type")), ("material_property", 78.5)]),
    (lambda: Tension(None, None, None), [("type_sand_gravel", None), ("factor_sand_gravel", None),
                                         ("type_clay_loam_peat", None), ("factor_clay_loam_peat", None),
                                         ("material", None), ("material_property", None)]),
])
def test_tension_serialize(config, expected):
    assert list(config().serialize().items()) == expected


def test_clay_texts_follow_the_configuration():
    text = "alpha_s clay/loam/peat according to table 7.f, art. 7.6.2.3 NEN 9997-1:2016 (i)"
    assert bearing(type_clay_loam_peat=Clay.ACCORDING_TO_STANDARD).serialize()["type_clay_loam_peat"] == (0, text)
    for config, first in ((bearing(), text), (tension(), "According to standard")):
        naming = config._type_clay_naming
        assert list(naming.items()) == [(Clay.ACCORDING_TO_STANDARD, first), (Clay.USER_DEFINED, "User defined")]
        assert naming is not config._type_clay_naming
        naming.clear()
        assert len(config._type_clay_naming) == 2


def test_serialize_reads_the_tables_at_call_time(monkeypatch):
    monkeypatch.setitem(palora._TYPE_NAMING, PT.STEEL, "patched")
    monkeypatch.setattr(palora, "_MATERIAL_NAMING", {Mat.STEEL: "patched too"})
    result = tension().serialize()
    assert result["type_sand_gravel"] == (10, "patched") and result["material"] == (1, "patched too")


def test_serialize_without_pile_type_or_slip_layer_fails_in_python():
    with pytest.raises(AttributeError, match="'NoneType' object has no attribute 'value'"):
        Bearing(None, Slip.NONE).serialize()
    with pytest.raises(AttributeError, match="'NoneType' object has no attribute 'value'"):
        Bearing(PT.STEEL, None).serialize()


def test_serialize_returns_new_dicts():
    config = bearing()
    assert config.serialize() == config.serialize() and config.serialize() is not config.serialize()


# ---------------------------------------------------------------- validate


def acceptance(config, check):
    return {name for name in VALID_TYPES if check(config, getattr(palora, name))}


def passes(config, shape):
    try:
        return config.validate(shape) is None
    except ModelError:
        return False


@pytest.mark.parametrize("pile_type", list(PT))
def test_bearing_validate_follows_the_table(pile_type):
    expected = {s for s, members in VALID_TYPES.items() if pile_type.name in members} - {"UserPile"}
    if pile_type in (PT.USER_DEFINED_VIBRATING, PT.USER_DEFINED_LOW_VIBRATING):
        expected = set(VALID_TYPES) - {"UserPile"}
        config = bearing(pile_type, **{k: v for k, v in USER_PILE.items() if k != "pile_type"})
    else:
        config = bearing(pile_type)
    assert acceptance(config, passes) == expected


@pytest.mark.parametrize("pile_type", list(PT))
def test_tension_validate_follows_the_table(pile_type):
    factor = {"factor_sand_gravel": 1.0} if pile_type.name.startswith("USER_DEFINED") else {}
    config = tension(pile_type, **factor)
    expected = {s for s, members in VALID_TYPES.items() if pile_type.name in members} - {"SectionPile"}
    if pile_type in (PT.USER_DEFINED_VIBRATING, PT.USER_DEFINED_LOW_VIBRATING):
        expected = set(VALID_TYPES) - {"SectionPile"}
    assert acceptance(config, passes) == expected


@pytest.mark.parametrize("config, shape, message", [
    (lambda: bearing(PT.STEEL), "UserPile", "Shape 'UserPile' is not a valid option for Bearing Piles (EC7-NL) model"),
    (lambda: bearing(PT.USER_DEFINED), "RectPile",
     "'pile_type' for Bearing Piles (EC7-NL) model must be one of [<PileType.PREFAB_CONCRETE: 0>, "
     "<PileType.BORED_DRILLING: 12>, <PileType.USER_DEFINED_VIBRATING: 25>, "
     "<PileType.USER_DEFINED_LOW_VIBRATING: 26>] (currently: PileType.USER_DEFINED)"),
    (lambda: bearing(PT.PREFAB_CONCRETE), "DrivenBasePile",
     "'pile_type' for Bearing Piles (EC7-NL) model must be one of [<PileType.DRIVEN_TUBE_BACK_DRIVING: 2>, "
     "<PileType.DRIVEN_TUBE_BACK_VIBRATION: 3>, <PileType.USER_DEFINED_VIBRATING: 25>, "
     "<PileType.USER_DEFINED_LOW_VIBRATING: 26>] (currently: PileType.PREFAB_CONCRETE)"),
    (lambda: tension(PT.STEEL), "SectionPile",
     "Shape 'SectionPile' is not a valid option for Tension Piles (EC7-NL) model"),
    (lambda: tension(PT.MV), "HShapedPile",
     "'type_sand_gravel' for Tension Piles (EC7-NL) model must be one of [<PileType.STEEL: 10>, "
     "<PileType.USER_DEFINED_VIBRATING: 25>, <PileType.USER_DEFINED_LOW_VIBRATING: 26>] (currently: PileType.MV)"),
])
def test_validate_messages(config, shape, message):
    raises(message, config().validate, getattr(palora, shape))


def test_validate_uses_own_rows_and_keeps_the_table():
    before = {k: list(v) for k, v in palora._PileTypeConfig._VALID_TYPES.items()}
    assert bearing(PT.PREFAB_CONCRETE).validate(palora.RoundEnlPile) is None
    assert bearing(PT.STEEL).validate(palora.SectionPile) is None
    assert tension(PT.MV).validate(palora.UserPile) is None
    assert not passes(bearing(PT.BORED_DRILLING), palora.SectionPile)
    assert {k: list(v) for k, v in palora._PileTypeConfig._VALID_TYPES.items()} == before


@pytest.mark.parametrize("shape", [palora.RectPile(0.4, 0.4), palora._PileShape, int])
def test_validate_with_a_shape_outside_the_table_raises_key_error(shape):
    with pytest.raises(KeyError):
        bearing().validate(shape)


# ---------------------------------------------------------------- pile types and piles


def test_pile_type_and_pile_classes():
    for cls in (palora._PileType, palora._Pile):
        assert type(cls) is type and cls.__bases__ == (object,) and cls.__doc__ is None
        assert cls.__name__ not in palora.__all__
        assert cls.serialize.__annotations__ == {"name": "str", "return": "Dict[str, Any]"}
    assert palora._PileType.__init__.__annotations__ == {"shape": "_PileShape", "config": "_PileTypeConfig"}
    init = palora._Pile.__init__
    assert str(inspect.signature(init)) == (
        "(self, x: 'float', y: 'float', *, pile_head_level: 'float' = 0.0, surcharge: 'float' = 0.0, "
        "limit_state_str_geo: 'float' = 0.0, serviceability_limit_state: 'float' = 0.0, "
        "load_max_min: 'Tuple[float, float]' = None)")
    assert init.__defaults__ is None
    assert init.__kwdefaults__ == {"pile_head_level": 0.0, "surcharge": 0.0, "limit_state_str_geo": 0.0,
                                   "serviceability_limit_state": 0.0, "load_max_min": None}


def test_pile_type_validates_the_shape_class_first():
    calls = []

    class Config:
        def validate(self, shape):
            calls.append(shape)
            raise ValueError("refused")

    seen = {}

    class Spy(palora._PileType):
        def __init__(self, *args):
            try:
                super().__init__(*args)
            finally:
                seen.update(vars(self))

    with pytest.raises(ValueError, match="refused"):
        Spy(palora.SectionPile(0.3, 0.3), Config())
    assert calls == [palora.SectionPile] and seen == {}


@pytest.mark.parametrize("shape, config, message", [
    (lambda: palora.RoundPile(0.4), lambda: bearing(PT.MV),
     "'pile_type' for Bearing Piles (EC7-NL) model must be one of [<PileType.DRIVEN_TUBE_BACK_DRIVING: 2>, "
     "<PileType.DRIVEN_TUBE_BACK_VIBRATION: 3>, <PileType.STRAIGHT_TIMBER: 5>, <PileType.SCREW_WITH_GROUT: 7>, "
     "<PileType.CONTINUOUS_FLIGHT_AUGER: 11>, <PileType.BORED_DRILLING: 12>, <PileType.BORED_SHELLING: 13>, "
     "<PileType.MICRO_DOUBLE_EXTORTED: 16>, <PileType.MICRO_DOUBLE_NOT_EXTORTED: 17>, "
     "<PileType.MICRO_SINGLE_EXTORTED: 18>, <PileType.MICRO_SINGLE_NOT_EXTORTED: 19>, "
     "<PileType.MICRO_ANCHOR_BORED: 20>, <PileType.MICRO_ANCHOR_SCREWED: 21>, <PileType.MICRO_VIBRATED: 22>, "
     "<PileType.USER_DEFINED_VIBRATING: 25>, <PileType.USER_DEFINED_LOW_VIBRATING: 26>] (currently: PileType.MV)"),
    (lambda: palora.SectionPile(0.3, 0.3), lambda: bearing(PT.PREFAB_CONCRETE),
     "'pile_type' for Bearing Piles (EC7-NL) model must be one of [<PileType.STEEL: 10>, "
     "<PileType.USER_DEFINED_VIBRATING: 25>, <PileType.USER_DEFINED_LOW_VIBRATING: 26>] "
     "(currently: PileType.PREFAB_CONCRETE)"),
    (lambda: palora.SectionPile(0.3, 0.3), lambda: tension(),
     "Shape 'SectionPile' is not a valid option for Tension Piles (EC7-NL) model"),
])
def test_pile_type_rejections(shape, config, message):
    raises(message, palora._PileType, shape(), config())


def test_pile_type_serialize():
    shape, config = palora.RectPile(0.4, 0.4), bearing(PT.BORED_DRILLING)
    pile_type = palora._PileType(shape, config)
    assert list(vars(pile_type)) == ["_shape", "_config"]
    assert pile_type._shape is shape and pile_type._config is config
    result = pile_type.serialize("P1")
    assert list(result) == ["name", "shape", "config"]
    assert result == {"name": "P1",
                      "shape": {"num": 1, "name": "Rectangular pile",
                                "data": [(0.4, "Width [m)"), (0.4, "Length [m)")]},
                      "config": config.serialize()}
    again = pile_type.serialize("P1")
    assert again == result and again["shape"] is not result["shape"] and again["config"] is not result["config"]
    assert len(palora._PileType(palora.HShapedPile(0.3, 0.3, 10, 10), tension()).serialize("T")["config"]) == 6


def test_pile_type_calls_shape_before_config():
    order = []

    class Shape(palora.RoundPile):
        def _serialize(self):
            order.append("shape")
            return {}

    class Config(palora._TensionPileTypeConfig):
        def validate(self, shape):
            pass

        def serialize(self):
            order.append("config")
            return {}

    palora._PileType(Shape(0.4), Config(PT.STRAIGHT_TIMBER, None, None)).serialize("x")
    assert order == ["shape", "config"]


@pytest.mark.parametrize("kw, expected", [
    ({}, [0.0, 0.0, 0.0, 0.0, None]),
    (dict(pile_head_level=-1.5, surcharge=10, limit_state_str_geo=500.0, serviceability_limit_state=400.0,
          load_max_min=(300.0, -50.0)), [-1.5, 10, 500.0, 400.0, (300.0, -50.0)]),
    (dict(pile_head_level=None, load_max_min="anything"), [None, 0.0, 0.0, 0.0, "anything"]),
])
def test_pile_serialize(kw, expected):
    pile = palora._Pile(1.0, 2.0, **kw)
    keys = ["pile_head_level", "surcharge", "limit_state_str_geo", "serviceability_limit_state", "load_max_min"]
    assert list(vars(pile)) == ["_x", "_y"] + ["_" + k for k in keys]
    result = pile.serialize("P1")
    assert list(result.items()) == [("name", "P1"), ("x", 1.0), ("y", 2.0)] + list(zip(keys, expected))
    if "load_max_min" in kw:
        assert result["load_max_min"] is kw["load_max_min"]


@pytest.mark.parametrize("call", [
    lambda: palora._Pile(1.0, 2.0, -1.5),
    lambda: palora._Pile(1.0),
    lambda: palora._Pile(1.0, 2.0, height=3),
    lambda: palora._PileType(palora.RoundPile(0.4)),
    lambda: palora._Pile(1.0, 2.0).serialize(),
])
def test_wrong_calls_raise_type_error(call):
    with pytest.raises(TypeError):
        call()
