"""The palora module body: namespace, export list, identity across re-imports."""
import importlib
import sys
import types

import pytest

import tessra.external.palora as palora

ALL = [
    "BearingPilesCalculationOptions", "BearingPilesModel", "CPTRule", "CalculationType", "ConstructionSequence",
    "PaloraAnalysis", "DrivenBasePile", "HShapedPile", "HollowOpenPile", "HollowPile", "LostTipPile",
    "MaxConeResistType", "Metadata", "OutputFileParser", "PileLoadSettlementCurve", "PileMaterial",
    "PileSlipLayer", "PileType", "PileTypeClayLoamPeat", "ProfileLayer", "RectEnlPile", "RectPile",
    "RoundEnlPile", "RoundPile", "SectionPile", "SoilType", "TaperPile", "TensionPilesCalculationOptions",
    "TensionPilesModel", "UserPile",
]

NAMESPACE_ORDER = [
    "json", "re", "shlex", "warnings", "ABCMeta", "abstractmethod", "datetime", "Enum", "BytesIO", "StringIO",
    "Dict", "Any", "List", "Tuple", "Union", "Type", "Optional", "cast", "TextIO", "TYPE_CHECKING",
    "ExternalProgram", "_rovedodi_exception_map", "_get_rovedodi_file_body", "_post_on_addon_endpoint", "File",
    "Color", "API", "ModelError", "ParsingError", "InternalError", "pd", "__all__", "PaloraAnalysis",
    "SoilType", "MaxConeResistType", "CPTRule", "ConstructionSequence", "_MainCalculationType", "CalculationType",
    "_ReductionConeResistance", "PileType", "PileTypeClayLoamPeat", "PileLoadSettlementCurve", "PileMaterial",
    "PileSlipLayer", "_TYPE_NAMING", "_MATERIAL_NAMING", "_SLIP_LAYER_NAMING", "Metadata", "_CalculationOptions",
    "BearingPilesCalculationOptions", "TensionPilesCalculationOptions", "_Material", "_CPT", "ProfileLayer",
    "_Profile", "_PileShape", "RectPile", "RectEnlPile", "SectionPile", "UserPile", "RoundPile", "TaperPile",
    "HollowPile", "HollowOpenPile", "LostTipPile", "RoundEnlPile", "DrivenBasePile", "HShapedPile",
    "_PileTypeConfig", "_BearingPileTypeConfig", "_TensionPileTypeConfig", "_PileType", "_Pile", "_Model",
    "BearingPilesModel", "TensionPilesModel", "OutputFileParser", "_to_numeric", "_ParserV19",
    "_PreliminaryBearingParserV17", "_PreliminaryTensionParserV17", "_VerificationParserV17",
    "_PreliminaryBearingParserV19", "_PreliminaryTensionParserV19", "_VerificationParserV19",
]


def test_export_list():
    assert type(palora.__all__) is list
    assert palora.__all__ == ALL
    for name in ALL:
        assert isinstance(getattr(palora, name), type), name
    namespace = {}
    exec("from tessra.external.palora import *", namespace)
    assert set(namespace) - {"__builtins__"} == set(ALL)


def test_namespace_binding_order():
    names = [n for n in vars(palora) if n in set(NAMESPACE_ORDER)]
    assert names == NAMESPACE_ORDER
    assert "GEFData" not in vars(palora)
    assert palora.__doc__ is None
    assert palora.__package__ == "tessra.external"


def test_reimport_keeps_every_class():
    pile_type = palora.PileType
    del sys.modules["tessra.external.palora"]
    again = importlib.import_module("tessra.external.palora")
    assert again is palora and again.PileType is pile_type


@pytest.mark.parametrize("name", ["_PileShape", "_PileTypeConfig"])
def test_abstract_bases_refuse_instances(name):
    with pytest.raises(TypeError, match="abstract"):
        getattr(palora, name)()


def test_defaults_evaluated_once():
    assert palora._Material.__init__.__kwdefaults__["max_cone_resist_type"] is palora.MaxConeResistType.STANDARD
    assert palora.CPTRule.NEN in palora._CPT.__init__.__defaults__
    assert palora._PileShape._Shape.__qualname__ == "_PileShape._Shape"
    assert palora.SectionPile.__doc__ == " Section pile. " and palora.RectPile.__doc__ is None


def test_every_class_and_function_belongs_to_the_module():
    defined = NAMESPACE_ORDER[NAMESPACE_ORDER.index("PaloraAnalysis"):]
    for name, value in vars(palora).items():
        if isinstance(value, type) and name in defined:
            assert value.__module__ == "tessra.external.palora", name
            assert value.__qualname__ == name, name
            for attr, member in vars(value).items():
                fn = getattr(member, "fget", None) or getattr(member, "__func__", None) or member
                if type(fn).__name__ == "function" and type(fn) is not types.FunctionType:
                    assert fn.__module__ == "tessra.external.palora", (name, attr)
                    if not isinstance(fn, type):
                        assert fn.__qualname__ == f"{name}.{fn.__name__}", (name, attr)


# ---------------------------------------------------------------- enumerations and description tables

ENUMS = {
    "SoilType": ["GRAVEL", "SAND", "LOAM", "CLAY", "PEAT"],
    "MaxConeResistType": ["STANDARD", "MANUAL"],
    "CPTRule": ["NEN", "NEN_STRESS", "CUR", "TYPE_3", "QC_ONLY"],
    "_MainCalculationType": ["PRELIMINARY_DESIGN", "VERIFICATION"],
    "CalculationType": ["DESIGN_CALCULATION", "COMPLETE_CALCULATION", "INDICATION_BEARING_CAPACITY",
                        "BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL", "PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY"],
    "_ReductionConeResistance": ["SAFE", "BEGEMANN", "MANUAL"],
    "PileTypeClayLoamPeat": ["ACCORDING_TO_STANDARD", "USER_DEFINED"],
    "PileLoadSettlementCurve": ["ONE", "TWO", "THREE"],
    "PileMaterial": ["CONCRETE", "STEEL", "TIMBER", "WOOD", "USER_DEFINED"],
    "PileSlipLayer": ["NONE", "SYNTHETIC", "BENTONITE", "BITUMEN", "USER_DEFINED"],
}
ALIASES = {"NEN_STRESS": "NEN", "WOOD": "TIMBER"}


@pytest.mark.parametrize("name, names", ENUMS.items())
def test_enumeration_members_values_and_annotations(name, names):
    cls = getattr(palora, name)
    assert cls.__bases__ == (palora.Enum,) and cls.__doc__ is None
    assert list(cls.__members__) == names
    distinct = [n for n in names if n not in ALIASES]
    assert [m.name for m in cls] == distinct
    assert [m.value for m in cls] == list(range(len(distinct)))
    for alias, target in ALIASES.items():
        if alias in names:
            assert cls[alias] is getattr(cls, alias) is cls[target] and cls[alias].name == target
    assert cls.__annotations__ == {n: f"'{name}'" for n in names}
    assert cls(0) != 0 and cls(0).value == 0


def test_construction_sequence_counts_from_one():
    seq = palora.ConstructionSequence
    assert [m.value for m in seq] == list(range(1, 8))
    assert seq.CPT_EXCAVATION_INSTALL.value == 1 and seq(7) is seq.EXCAVATION_CPT_BOTH_BEFORE_AND_AFTER_INSTALL
    with pytest.raises(ValueError):
        seq(0)


def test_pile_type_and_its_naming_table():
    pt = palora.PileType
    assert len(pt) == 28 and pt(27) is pt.USER_DEFINED and pt.PREFAB_WITH_GROUT.value == 8
    assert list(palora._TYPE_NAMING) == list(pt)
    assert palora._TYPE_NAMING[pt.PREFAB_WITH_GROUT] == "Prefabricated screw pile with grout*"
    assert palora._TYPE_NAMING[pt.BORED_SHELLING] == "Bored pile (shelling tech., permanent casting)"
    assert str(palora.CalculationType.DESIGN_CALCULATION) == "CalculationType.DESIGN_CALCULATION"
    assert repr(pt.USER_DEFINED_VIBRATING) == "<PileType.USER_DEFINED_VIBRATING: 25>"
    with pytest.raises(ValueError):
        pt(28)
    with pytest.raises(KeyError):
        pt["X"]


def test_material_and_slip_layer_naming_tables():
    mat, slip = palora.PileMaterial, palora.PileSlipLayer
    assert palora._MATERIAL_NAMING == {mat.CONCRETE: "Concrete", mat.STEEL: "Steel", mat.TIMBER: "Timber",
                                       mat.USER_DEFINED: "User defined material type"}
    assert list(palora._MATERIAL_NAMING) == list(mat) and palora._MATERIAL_NAMING[mat.WOOD] == "Timber"
    assert list(palora._SLIP_LAYER_NAMING.items()) == [
        (slip.NONE, "None"), (slip.SYNTHETIC, "Synthetic"), (slip.BENTONITE, "Bentonite"),
        (slip.BITUMEN, "Bitumen"), (slip.USER_DEFINED, "User defined"),
    ]
