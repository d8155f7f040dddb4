// The palora vocabulary: enumerations and description tables.
#include "palora.hpp"

namespace palora {

namespace {

// The members are a vector of pairs, not a map, because their order matters and two names may
// share one value. The names are plain pointers that are not owned; the string literals used here
// live as long as the program.
struct Spec {
    const char* name;
    std::vector<std::pair<const char*, int>> members;
};

// Builds one enum class in the module. Every member name also gets an annotation, and all of them
// share one string: the class name within its own apostrophes, so for SoilType the text is
// 'SoilType' with the quotes included.
py::object enumeration(const rt::Module& m, const Spec& s) {
    py::dict annotations;
    py::str quoted(std::string("'") + s.name + "'");
    std::vector<rt::Member> members;
    for (const auto& [name, value] : s.members) {
        annotations[name] = quoted;
        members.push_back({name, py::int_(value)});
    }
    return rt::make_enum(m, s.name, members, annotations);
}

// The row position is the enum value, as define_enums numbers the rows from 0: PREFAB_CONCRETE is
// 0, OPEN_STEEL is 14 and USER_DEFINED is 27. Inserting or moving a row renumbers those after it,
// so a new row changes no existing value only at the end. The second column is the description.
const char* const kPileTypes[][2] = {
    {"PREFAB_CONCRETE", "Prefabricated concrete pile"},
    {"CLOSED_STEEL", "Closed-ended steel pipe pile"},
    {"DRIVEN_TUBE_BACK_DRIVING", "Driven cast-in-place pile, tube back by driving"},
    {"DRIVEN_TUBE_BACK_VIBRATION", "Driven cast-in-place pile, tube back by vibration"},
    {"TAPERED_TIMBER", "Tapered timber pile"},
    {"STRAIGHT_TIMBER", "Straight timber pile"},
    {"SCREW_LOST_TIP", "Screw pile, cast in place, lost tip"},
    {"SCREW_WITH_GROUT", "Screw pile, cast in place, with grout"},
    {"PREFAB_WITH_GROUT", "Prefabricated screw pile with grout*"},
    {"PREFAB_WITHOUT_GROUT", "Prefabricated screw pile without grout"},
    {"STEEL", "Steel section"},
    {"CONTINUOUS_FLIGHT_AUGER", "Continuous flight auger pile"},
    {"BORED_DRILLING", "Bored pile (drilling mud, uncased borehole)"},
    {"BORED_SHELLING", "Bored pile (shelling tech., permanent casting)"},
    {"OPEN_STEEL", "Open-ended steel pipe pile"},
    {"MV", "MV pile"},
    {"MICRO_DOUBLE_EXTORTED", "Micro pile, double pipe, extorted"},
    {"MICRO_DOUBLE_NOT_EXTORTED", "Micro pile, double pipe, not extorted"},
    {"MICRO_SINGLE_EXTORTED", "Micro pile, single pipe, extorted"},
    {"MICRO_SINGLE_NOT_EXTORTED", "Micro pile, single pipe, not extorted"},
    {"MICRO_ANCHOR_BORED", "Micro pile, anchor, bored"},
    {"MICRO_ANCHOR_SCREWED", "Micro pile, anchor, screwed"},
    {"MICRO_VIBRATED", "Micro pile, vibrated"},
    {"GROUTED_STEEL_PROFILE", "Grouted steel profile (with footplate)"},
    {"GROUTED_STEEL_PIPE", "Grouted steel pipe pile (screwed)"},
    {"USER_DEFINED_VIBRATING", "User defined (vibrating)"},
    {"USER_DEFINED_LOW_VIBRATING", "User defined (low vibrating)"},
    {"USER_DEFINED", "User defined"},
};

// A description table filled by assignments in order (an alias rewrites its member's entry).
py::dict naming(py::handle cls, std::initializer_list<std::pair<const char*, const char*>> rows) {
    py::dict table;
    // The key is the enum member itself, not its name. WOOD resolves to the same member as TIMBER,
    // so five material rows give four entries, and the later text wins if the two differ.
    for (const auto& [member, text] : rows) table[cls.attr(member)] = py::str(text);
    return table;
}

}  // namespace

// The enums have to be created before the description tables, which fetch their classes from the
// module by name and use the members as keys.
void define_enums(const rt::Module& m) {
    enumeration(m, {"SoilType", {{"GRAVEL", 0}, {"SAND", 1}, {"LOAM", 2}, {"CLAY", 3}, {"PEAT", 4}}});
    enumeration(m, {"MaxConeResistType", {{"STANDARD", 0}, {"MANUAL", 1}}});
    // NEN_STRESS repeats the value 0, which in a Python enum makes it an alias of NEN. The first
    // name listed is the canonical one, so swapping the two would change the name that the member
    // reports.
    enumeration(m, {"CPTRule", {{"NEN", 0}, {"NEN_STRESS", 0}, {"CUR", 1}, {"TYPE_3", 2}, {"QC_ONLY", 3}}});
    // Numbering starts at 1 here, while the other enums of this function start at 0.
    enumeration(m, {"ConstructionSequence",
                    {{"CPT_EXCAVATION_INSTALL", 1},
                     {"INSTALL_CPT_EXCAVATION", 2},
                     {"EXCAVATION_CPT_INSTALL", 3},
                     {"EXCAVATION_INSTALL_CPT", 4},
                     {"INSTALL_EXCAVATION_CPT", 5},
                     {"CPT_INSTALL_EXCAVATION", 6},
                     {"EXCAVATION_CPT_BOTH_BEFORE_AND_AFTER_INSTALL", 7}}});
    enumeration(m, {"_MainCalculationType", {{"PRELIMINARY_DESIGN", 0}, {"VERIFICATION", 1}}});
    enumeration(m, {"CalculationType",
                    {{"DESIGN_CALCULATION", 0},
                     {"COMPLETE_CALCULATION", 1},
                     {"INDICATION_BEARING_CAPACITY", 2},
                     {"BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL", 3},
                     {"PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY", 4}}});
    enumeration(m, {"_ReductionConeResistance", {{"SAFE", 0}, {"BEGEMANN", 1}, {"MANUAL", 2}}});
    Spec pile_type{"PileType", {}};
    int value = 0;
    for (const auto& row : kPileTypes) pile_type.members.push_back({row[0], value++});
    py::object PileType = enumeration(m, pile_type);
    enumeration(m, {"PileTypeClayLoamPeat", {{"ACCORDING_TO_STANDARD", 0}, {"USER_DEFINED", 1}}});
    // The names run one ahead of the values: ONE is 0 and THREE is 2.
    enumeration(m, {"PileLoadSettlementCurve", {{"ONE", 0}, {"TWO", 1}, {"THREE", 2}}});
    // TIMBER comes before its alias WOOD, so a lookup of value 2 gives TIMBER.
    enumeration(m, {"PileMaterial", {{"CONCRETE", 0}, {"STEEL", 1}, {"TIMBER", 2}, {"WOOD", 2}, {"USER_DEFINED", 3}}});
    enumeration(m, {"PileSlipLayer",
                    {{"NONE", 0}, {"SYNTHETIC", 1}, {"BENTONITE", 2}, {"BITUMEN", 3}, {"USER_DEFINED", 4}}});

    py::dict type_naming;
    // Names and descriptions come from the same rows, so this table cannot miss a pile type. The
    // rows have distinct values, hence one entry for each.
    for (const auto& row : kPileTypes) type_naming[m.get("PileType").attr(row[0])] = py::str(row[1]);
    m.set("_TYPE_NAMING", type_naming);
    m.set("_MATERIAL_NAMING", naming(m.get("PileMaterial"), {{"CONCRETE", "Concrete"},
                                                            {"STEEL", "Steel"},
                                                            {"TIMBER", "Timber"},
                                                            {"WOOD", "Timber"},
                                                            {"USER_DEFINED", "User defined material type"}}));
    // The key NONE is an enum member and its text is the string "None", not Python's None.
    m.set("_SLIP_LAYER_NAMING", naming(m.get("PileSlipLayer"), {{"NONE", "None"},
                                                               {"SYNTHETIC", "Synthetic"},
                                                               {"BENTONITE", "Bentonite"},
                                                               {"BITUMEN", "Bitumen"},
                                                               {"USER_DEFINED", "User defined"}}));
}

}  // namespace palora
