// tessra.external.palora: imports, export list, then the definitions in order.
#include "palora.hpp"

namespace {

// Copied into __all__ in this order. Classes whose names start with an underscore, such as
// _CalculationOptions, are not listed, so a star import leaves them out.
const char* const kAll[] = {
    "BearingPilesCalculationOptions", "BearingPilesModel", "CPTRule", "CalculationType", "ConstructionSequence",
    "PaloraAnalysis", "DrivenBasePile", "HShapedPile", "HollowOpenPile", "HollowPile", "LostTipPile",
    "MaxConeResistType", "Metadata", "OutputFileParser", "PileLoadSettlementCurve", "PileMaterial",
    "PileSlipLayer", "PileType", "PileTypeClayLoamPeat", "ProfileLayer", "RectEnlPile", "RectPile",
    "RoundEnlPile", "RoundPile", "SectionPile", "SoilType", "TaperPile", "TensionPilesCalculationOptions",
    "TensionPilesModel", "UserPile",
};

// pandas is imported with warnings silenced; the filters are restored by the
// context manager whatever happens, and its __exit__ sees any exception.
void import_pandas(const rt::Module& m) {
    rt::with(m.get("warnings").attr("catch_warnings")(), [&](const py::object&) {
        // This has to run inside the block: catch_warnings saves the filters on entry, so a filter
        // set earlier would stay in force after the import.
        m.get("warnings").attr("simplefilter")("ignore");
        m.import("pandas", "pd");
    });
}

// Fills the module from top to bottom. The definitions look names up in the module with m.get, so
// each name must be set before the step that reads it.
void body(const rt::Module& m) {
    m.import("json");
    m.import("re");
    m.import("shlex");
    m.import("warnings");
    m.from_import("abc", {"ABCMeta", "abstractmethod"});
    m.from_import("datetime", {"datetime"});
    m.from_import("enum", {"Enum"});
    m.from_import("io", {"BytesIO", "StringIO"});
    m.from_import("typing", {"Dict", "Any", "List", "Tuple", "Union", "Type", "Optional", "cast", "TextIO",
                             "TYPE_CHECKING"});
    m.from_import(".external_program", {"ExternalProgram", "_rovedodi_exception_map", "_get_rovedodi_file_body"});
    m.from_import("..core", {"_post_on_addon_endpoint", "File", "Color"});
    m.from_import("..api_v1", {"API"});
    m.from_import("..errors", {"ModelError", "ParsingError", "InternalError"});
    // typing.TYPE_CHECKING is False at run time, so GEFData is normally not bound in the module
    // and can serve in annotations only.
    if (rt::truthy(m.get("TYPE_CHECKING"))) m.from_import("..geo", {"GEFData"});
    import_pandas(m);
    py::list all;
    for (const char* name : kAll) all.append(name);
    m.set("__all__", all);

    // The enumerations must come before the options, because the tension options read members of
    // CalculationType while their class is being built.
    palora::define_job(m);
    palora::define_enums(m);
    palora::define_options(m);
    palora::define_soil(m);
    palora::define_shapes(m);
    palora::define_pile_types(m);
    palora::define_models(m);
    palora::define_parsers(m);
}

}  // namespace

RT_MODULE(palora, "tessra.external.palora", body)
