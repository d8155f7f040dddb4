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
                if type(fn).__name__ == "function" and not isinstance(fn, types.FunctionType):
                    assert fn.__module__ == "tessra.external.palora", (name, attr)
                    if not isinstance(fn, type):
                        assert fn.__qualname__ == f"{name}.{fn.__name__}", (name, attr)
