// Pile-type configurations (bearing and tension), pile types and piles.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "palora.hpp"

namespace palora {
namespace {

// Texts are joined as std::string("_") + name, not "_" + std::string(name): GCC 12 warns
// falsely (-Wstringop-overflow) on the latter wherever it inlines it.

// `0 <= value <= upper`, chained as Python chains it
bool in_range(py::handle value, int upper) {
    // The comparisons run on Python objects, so ints and floats both work and a NaN fails. Python
    // cannot order None against a number, so callers test for None before they get here.
    if (!rt::truthy(rt::steal(PyObject_RichCompare(py::int_(0).ptr(), value.ptr(), Py_LE)))) return false;
    return rt::truthy(rt::steal(PyObject_RichCompare(value.ptr(), py::int_(upper).ptr(), Py_LE)));
}

// The enum is looked up by name on each call, so no Python object has to be kept in a C++ static.
py::object member(const rt::Call& c, const char* enumeration, const char* name) {
    return c.global(enumeration).attr(name);
}

// `not 0 <= value <= upper` raises "'<name>' must be between 0 and <upper> (currently <value>)".
void require_range(const rt::Call& c, const char* name, py::handle value, int upper) {
    // Both ends are allowed: with an upper of 9, the values 0 and 9 pass, while 9.5 raises
    // "'factor_sand_gravel' must be between 0 and 9 (currently 9.5)".
    if (in_range(value, upper)) return;
    // Only the name is joined in here; the two {} stay in the template for rt::f to fill with the
    // bound and the value. A name containing braces would upset that.
    std::string tmpl = std::string("'") + name + "' must be between 0 and {} (currently {})";
    c.raise("ModelError", rt::f(tmpl.c_str(), upper, value));
}

// The vector holds borrowed handles and owns nothing, so the values must stay alive until this
// returns. The constructors pass call arguments, which do.
void store(py::handle self, const std::vector<std::pair<const char*, py::handle>>& attributes) {
    for (const auto& [name, value] : attributes) py::setattr(self, name, value);
}

// The order of the names is kept, and it shows: callers print the tuple in their error messages.
py::tuple pile_types(const rt::Call& c, std::initializer_list<const char*> names) {
    py::tuple out(names.size());
    std::size_t i = 0;
    for (const char* n : names) out[i++] = member(c, "PileType", n);
    return out;
}

// (member.value, description)
py::object pair(py::handle m, const std::function<py::object()>& naming) {
    // The member must not be None, which has no "value" attribute; described() covers that case. A
    // member that the naming table lacks makes the lookup raise a Python error.
    py::object value = m.attr("value");
    py::object text = naming()[m];
    return py::make_tuple(value, text);
}

// a module-level description table, looked up when needed
std::function<py::object()> module_table(const rt::Call& c, const char* name) {
    // The lambda keeps a reference to the call and a bare pointer to the name, so it may be used
    // only while that call is running and the name still exists.
    return [&c, name] { return c.global(name); };
}

// the pair, or None for an unset member
py::object described(py::handle m, const std::function<py::object()>& naming) {
    // The naming function is not run for None, so an unset member needs no table. The cast to
    // py::object gives both branches of the conditional the same type.
    return m.is_none() ? py::object(py::none()) : pair(m, naming);
}

// Builds a new dict on each call. It covers two members, so describing another one fails at the
// lookup in pair().
py::object clay_naming(const rt::Call& c, const char* according_to_standard) {
    py::dict out;
    out[member(c, "PileTypeClayLoamPeat", "ACCORDING_TO_STANDARD")] = according_to_standard;
    out[member(c, "PileTypeClayLoamPeat", "USER_DEFINED")] = "User defined";
    return out;
}

// Gives a config class its own wording for the standard clay option; the inherited serialize picks
// it up through self. The lambda copies only the pointer, so the text must outlive the class, as
// the string literals passed by the callers do.
rt::Fn clay_naming_property(const char* according_to_standard) {
    return rt::Fn("_type_clay_naming")
        .arg("self")
        .returns("Dict[PileTypeClayLoamPeat, str]")
        .impl([according_to_standard](rt::Call& c) -> py::object { return clay_naming(c, according_to_standard); });
}

// Rejects one shape class outright, then requires the checked pile type among the shape's valid types.
rt::Fn validate(const char* rejected_shape, const char* model, const char* attribute, const char* option) {
    // Bearing and tension configs share this body and differ in the refused shape, the attribute
    // checked and the words of the message. The lambda copies four pointers, which must stay valid
    // as long as the class; string literals do.
    return rt::Fn("validate")
        .arg("self")
        .arg("shape", "Type[_PileShape]")
        .returns("None")
        .impl([=](rt::Call& c) -> py::object {
            py::handle shape = c["shape"];
            // This is an identity test on the class itself, so a subclass of the refused shape is
            // not caught here and goes on to the table lookup.
            if (shape.is(c.global(rejected_shape)))
                c.raise("ModelError",
                        rt::f("Shape '{}' is not a valid option for {} (EC7-NL) model", shape.attr("__name__"), model));
            // The table is keyed by the exact shape class. A shape without a row raises the dict's
            // KeyError, not a ModelError.
            py::object listed = c.self().attr("_VALID_TYPES")[shape];
            py::list extra;
            extra.append(member(c, "PileType", "USER_DEFINED_VIBRATING"));
            extra.append(member(c, "PileType", "USER_DEFINED_LOW_VIBRATING"));
            // Adding two lists yields a new one. Appending to the listed types instead would
            // change the table shared through the class, and it would grow with each validation.
            py::object valid_types = rt::steal(PyNumber_Add(listed.ptr(), extra.ptr()));
            py::object current = c.self().attr(attribute);
            // For example, a RectPile accepts PREFAB_CONCRETE, BORED_DRILLING and the two
            // vibrating user-defined types; STEEL raises and the message prints those four.
            if (!rt::contains(valid_types, current))
                c.raise("ModelError", rt::f("'{}' for {} (EC7-NL) model must be one of {} (currently: {})", option,
                                            model, valid_types, c.self().attr(attribute)));
            return py::none();
        });
}

// Maps each shape class to its list of allowed pile types. The two vibrating user-defined types
// are left out of the rows because validate adds them for every shape. The UserPile row serves
// only tension configs and the SectionPile row only bearing ones, since the other model refuses
// that shape before reading the table.
py::dict valid_types(const rt::Module& m) {
    const std::pair<const char*, std::vector<const char*>> rows[] = {
        {"RectPile", {"PREFAB_CONCRETE", "BORED_DRILLING"}},
        {"RectEnlPile", {"PREFAB_CONCRETE"}},
        {"UserPile", {"STEEL", "MV"}},
        {"SectionPile", {"STEEL"}},
        {"RoundPile",
         {"DRIVEN_TUBE_BACK_DRIVING", "DRIVEN_TUBE_BACK_VIBRATION", "STRAIGHT_TIMBER", "SCREW_WITH_GROUT",
          "CONTINUOUS_FLIGHT_AUGER", "BORED_DRILLING", "BORED_SHELLING", "MICRO_DOUBLE_EXTORTED",
          "MICRO_DOUBLE_NOT_EXTORTED", "MICRO_SINGLE_EXTORTED", "MICRO_SINGLE_NOT_EXTORTED", "MICRO_ANCHOR_BORED",
          "MICRO_ANCHOR_SCREWED", "MICRO_VIBRATED"}},
        {"TaperPile", {"TAPERED_TIMBER"}},
        {"HollowPile",
         {"CLOSED_STEEL", "PREFAB_WITH_GROUT", "PREFAB_WITHOUT_GROUT", "GROUTED_STEEL_PROFILE", "GROUTED_STEEL_PIPE"}},
        {"HollowOpenPile", {"OPEN_STEEL"}},
        {"RoundEnlPile", {"PREFAB_CONCRETE"}},
        {"LostTipPile", {"SCREW_LOST_TIP"}},
        {"DrivenBasePile", {"DRIVEN_TUBE_BACK_DRIVING", "DRIVEN_TUBE_BACK_VIBRATION"}},
        {"HShapedPile", {"STEEL"}},
    };
    py::dict table;
    for (const auto& [shape, types] : rows) {
        // The keys are the class objects themselves, so the shape classes and PileType must
        // already be in the module when this runs.
        py::object key = m.get(shape);
        py::list allowed;
        for (const char* t : types) allowed.append(m.get("PileType").attr(t));
        table[key] = allowed;
    }
    return table;
}

void define_config_base(const rt::Module& m) {
    // With ABCMeta as metaclass, Python refuses to create an instance until a subclass supplies
    // both abstract members, _type_clay_naming and validate.
    rt::ClassBuilder b(m, "_PileTypeConfig", py::tuple(), m.get("ABCMeta"));
    // Built once, when the class is defined, and reached by both config subclasses through
    // inheritance.
    b.attr("_VALID_TYPES", valid_types(m));
    b.method(rt::Fn("__init__")
                 .arg("self")
                 .arg("type_sand_gravel", "PileType", py::none())
                 .arg("type_clay_loam_peat", "PileTypeClayLoamPeat", py::none())
                 .arg("material", "PileMaterial", py::none())
                 .arg("factor_sand_gravel", "float", py::none())
                 .arg("factor_clay_loam_peat", "float", py::none())
                 .arg("material_property", "float", py::none())
                 .impl([](rt::Call& c) -> py::object {
                     // An argument left at None matches no member, so the checks tied to it are
                     // skipped.
                     py::tuple user_defined = pile_types(c, {"USER_DEFINED_VIBRATING", "USER_DEFINED_LOW_VIBRATING",
                                                             "USER_DEFINED"});
                     // The factor is required and range-checked only for these three types; with
                     // another type it is stored as given.
                     if (rt::contains(user_defined, c["type_sand_gravel"])) {
                         if (c["factor_sand_gravel"].is_none())
                             c.raise("ModelError",
                                     rt::f("'factor_sand_gravel' must be set if 'type_sand_gravel' is one of {}",
                                           user_defined));
                         // This has to follow the None test, because comparing None with 0 would
                         // raise a TypeError in place of the clear message.
                         require_range(c, "factor_sand_gravel", c["factor_sand_gravel"], 9);
                     }
                     if (rt::equals(c["type_clay_loam_peat"], member(c, "PileTypeClayLoamPeat", "USER_DEFINED"))) {
                         if (c["factor_clay_loam_peat"].is_none())
                             c.raise("ModelError",
                                     py::str("'factor_clay_loam_peat' must be set if "
                                             "'type_clay_loam_peat' is PileTypeClayLoamPeat.USER_DEFINED"));
                         require_range(c, "factor_clay_loam_peat", c["factor_clay_loam_peat"], 9);
                     }
                     // One slot serves two quantities: bearing configs pass an elastic modulus,
                     // tension configs a unit weight. That is why the message names both. Only
                     // presence is checked, not a range.
                     if (rt::equals(c["material"], member(c, "PileMaterial", "USER_DEFINED")) &&
                         c["material_property"].is_none())
                         c.raise("ModelError", py::str("'unit_weight_material/e_modulus_material' must be set if "
                                                       "'material' is PileMaterial.USER_DEFINED"));
                     // Storing comes after all the checks, so a rejected argument leaves none of
                     // these attributes set.
                     store(c.self(), {{"_type_sand_gravel", c["type_sand_gravel"]},
                                      {"_type_clay_loam_peat", c["type_clay_loam_peat"]},
                                      {"_material", c["material"]},
                                      {"_factor_sand_gravel", c["factor_sand_gravel"]},
                                      {"_factor_clay_loam_peat", c["factor_clay_loam_peat"]},
                                      {"_material_property", c["material_property"]}});
                     return py::none();
                 }));
    // The bodies of the two abstract members only fill the slot; the subclasses supply the working
    // versions.
    b.abstract_property(rt::Fn("_type_clay_naming")
                            .arg("self")
                            .returns("Dict[PileTypeClayLoamPeat, str]")
                            .impl([](rt::Call&) -> py::object { return py::none(); }));
    b.abstract_method(rt::Fn("validate").arg("self").arg("shape", "Type[_PileShape]").returns("None").impl(
        [](rt::Call&) -> py::object { return py::none(); }));
    // Enum settings become (value, description) pairs, or None when unset, while factors and the
    // material property go out as stored.
    b.method(rt::Fn("serialize").arg("self").returns("Dict[str, Any]").impl([](rt::Call& c) -> py::object {
        py::handle self = c.self();
        py::dict out;
        out["type_sand_gravel"] = described(self.attr("_type_sand_gravel"), module_table(c, "_TYPE_NAMING"));
        out["factor_sand_gravel"] = self.attr("_factor_sand_gravel");
        // Reading the property through self selects the subclass's wording. The read is delayed,
        // so it happens only if a clay type is set.
        auto clay = [&]() -> py::object { return self.attr("_type_clay_naming"); };
        out["type_clay_loam_peat"] = described(self.attr("_type_clay_loam_peat"), clay);
        out["factor_clay_loam_peat"] = self.attr("_factor_clay_loam_peat");
        out["material"] = described(self.attr("_material"), module_table(c, "_MATERIAL_NAMING"));
        out["material_property"] = self.attr("_material_property");
        return out;
    }));
    b.build();
}

py::object bearing_init(rt::Call& c) {
    // The arguments are positional and must follow the order of the base constructor;
    // e_modulus_material lands in its material_property. The base checks run first, so their
    // errors are reported before those below.
    c.super_().attr("__init__")(c["type_sand_gravel"], c["type_clay_loam_peat"], c["material"], c["factor_sand_gravel"],
                                c["factor_clay_loam_peat"], c["e_modulus_material"]);
    // Plain USER_DEFINED is left out on purpose of this tuple's checks: it remains allowed for
    // type_sand_gravel and type_p, given a factor. The vibrating pair may be used only as
    // pile_type.
    py::tuple vibrating = pile_types(c, {"USER_DEFINED_VIBRATING", "USER_DEFINED_LOW_VIBRATING"});
    if (rt::contains(vibrating, c["type_sand_gravel"]))
        c.raise("ModelError", rt::f("'{}' is not a valid 'type_sand_gravel' option for Bearing Piles (EC7-NL) model",
                                    c["type_sand_gravel"]));
    if (rt::contains(vibrating, c["type_p"]))
        c.raise("ModelError",
                rt::f("'{}' is not a valid 'type_p' option for Bearing Piles (EC7-NL) model", c["type_p"]));
    // A vibrating user-defined pile_type makes five otherwise optional arguments mandatory. The
    // loop stops at the first gap: if only type_p is given, the error names type_sand_gravel.
    if (rt::contains(vibrating, c["pile_type"]))
        for (const char* name :
             {"type_sand_gravel", "type_clay_loam_peat", "material", "type_p", "load_settlement_curve"})
            if (c[name].is_none())
                c.raise(
                    "ModelError",
                    rt::f((std::string("'") + name + "' must be set if 'pile_type' is one of {}").c_str(), vibrating));
    if (rt::equals(c["type_p"], member(c, "PileType", "USER_DEFINED"))) {
        if (c["factor_pile_class"].is_none())
            c.raise("ModelError", py::str("'factor_pile_class' must be set if 'type_p' is PileType.USER_DEFINED"));
        require_range(c, "factor_pile_class", c["factor_pile_class"], 9);
    }
    if (rt::equals(c["slip_layer"], member(c, "PileSlipLayer", "USER_DEFINED")) && c["slip_layer_adhesion"].is_none())
        c.raise("ModelError",
                py::str("'slip_layer_adhesion' must be set if 'slip_layer' is PileSlipLayer.USER_DEFINED"));
    // These overrides are optional, so None skips the check. Their upper bound is 10, not the 9
    // used for the factors, and 10 itself passes.
    for (const char* name : {"overrule_tip_section_factor", "overrule_tip_shape_factor"})
        if (!c[name].is_none()) require_range(c, name, c[name], 10);
    // Each name must match a constructor parameter and, with the underscore in front, the
    // attribute that bearing_serialize reads. The sand, clay and material settings are missing
    // here because the base constructor has stored them.
    for (const char* name :
         {"pile_type", "slip_layer", "slip_layer_adhesion", "type_p", "factor_pile_class", "load_settlement_curve",
          "use_pre_2016", "as_prefab", "qciii_reduction", "overrule_tip_section_factor", "overrule_tip_shape_factor"})
        py::setattr(c.self(), (std::string("_") + name).c_str(), c[name]);
    return py::none();
}

py::object bearing_serialize(rt::Call& c) {
    py::handle self = c.self();
    auto type_naming = module_table(c, "_TYPE_NAMING");
    py::dict out;
    // pair() is used without a None guard because pile_type and slip_layer have no default; type_p
    // below is optional and goes through described().
    out["pile_type"] = pair(self.attr("_pile_type"), type_naming);
    out["slip_layer"] = pair(self.attr("_slip_layer"), module_table(c, "_SLIP_LAYER_NAMING"));
    out["slip_layer_adhesion"] = self.attr("_slip_layer_adhesion");
    out["type_p"] = described(self.attr("_type_p"), type_naming);
    out["factor_pile_class"] = self.attr("_factor_pile_class");
    // The curve is written as its bare value, with no description beside it.
    py::object curve = self.attr("_load_settlement_curve");
    out["load_settlement_curve"] = curve.is_none() ? py::object(py::none()) : curve.attr("value");
    for (const char* name : {"use_pre_2016", "as_prefab", "qciii_reduction", "overrule_tip_section_factor",
                             "overrule_tip_shape_factor"})
        out[name] = self.attr((std::string("_") + name).c_str());
    py::object base = c.super_().attr("serialize")();
    // The last argument lets base entries replace equal keys, but the two key sets do not overlap,
    // so the result holds the bearing entries followed by the base ones. The C call reports
    // failure by its return value, which must be turned into an exception here.
    if (PyDict_Merge(out.ptr(), base.ptr(), 1) < 0) throw py::error_already_set();
    return out;
}

void define_bearing(const rt::Module& m) {
    rt::ClassBuilder b(m, "_BearingPileTypeConfig", py::make_tuple(m.get("_PileTypeConfig")));
    py::object none = py::none(), no = py::bool_(false);
    // Only pile_type and slip_layer are required. None as a default lets bearing_init tell an
    // argument left out from one given as 0.
    b.method(rt::Fn("__init__")
                 .arg("self")
                 .arg("pile_type", "PileType")
                 .arg("slip_layer", "PileSlipLayer")
                 .arg("type_sand_gravel", "PileType", none)
                 .arg("type_clay_loam_peat", "PileTypeClayLoamPeat", none)
                 .arg("type_p", "PileType", none)
                 .arg("load_settlement_curve", "PileLoadSettlementCurve", none)
                 .arg("material", "PileMaterial", none)
                 .arg("factor_sand_gravel", "float", none)
                 .arg("factor_clay_loam_peat", "float", none)
                 .arg("factor_pile_class", "float", none)
                 .arg("e_modulus_material", "float", none)
                 .arg("slip_layer_adhesion", "float", none)
                 .arg("use_pre_2016", "bool", no)
                 .arg("as_prefab", "bool", no)
                 .arg("qciii_reduction", "float", none)
                 .arg("overrule_tip_section_factor", "float", none)
                 .arg("overrule_tip_shape_factor", "float", none)
                 .impl(bearing_init));
    b.property(clay_naming_property(
        "alpha_s clay/loam/peat according to table 7.f, art. 7.6.2.3 NEN 9997-1:2016 (i)"));
    // Here the shape is checked against pile_type, not against type_sand_gravel as for tension
    // piles.
    b.method(validate("UserPile", "Bearing Piles", "_pile_type", "pile_type"));
    b.method(rt::Fn("serialize").arg("self").returns("Dict[str, Any]").impl(bearing_serialize));
    b.build();
}

void define_tension(const rt::Module& m) {
    rt::ClassBuilder b(m, "_TensionPileTypeConfig", py::make_tuple(m.get("_PileTypeConfig")));
    // The three type arguments have no defaults here, although the base class accepts None for
    // them. serialize is inherited, so the unit weight appears under "material_property".
    b.method(rt::Fn("__init__")
                 .arg("self")
                 .arg("type_sand_gravel", "PileType")
                 .arg("type_clay_loam_peat", "PileTypeClayLoamPeat")
                 .arg("material", "PileMaterial")
                 .arg("factor_sand_gravel", "float", py::none())
                 .arg("factor_clay_loam_peat", "float", py::none())
                 .arg("unit_weight_material", "float", py::none())
                 .impl([](rt::Call& c) -> py::object {
                     c.super_().attr("__init__")(c["type_sand_gravel"], c["type_clay_loam_peat"], c["material"],
                                                 c["factor_sand_gravel"], c["factor_clay_loam_peat"],
                                                 c["unit_weight_material"]);
                     return py::none();
                 }));
    b.property(clay_naming_property("According to standard"));
    // The sand/gravel type is what must suit the shape here, so the vibrating user-defined types
    // are accepted in it, unlike in a bearing config.
    b.method(validate("SectionPile", "Tension Piles", "_type_sand_gravel", "type_sand_gravel"));
    b.build();
}

void define_pile_type(const rt::Module& m) {
    rt::ClassBuilder b(m, "_PileType");
    b.method(rt::Fn("__init__")
                 .arg("self")
                 .arg("shape", "_PileShape")
                 .arg("config", "_PileTypeConfig")
                 .impl([](rt::Call& c) -> py::object {
                     // The table is keyed by class, so the shape's type is passed, not the shape.
                     // Validation comes before storing: a RoundEnlPile whose config is checked on
                     // STEEL raises, and neither attribute is set.
                     c["config"].attr("validate")(py::type::of(c["shape"]));
                     store(c.self(), {{"_shape", c["shape"]}, {"_config", c["config"]}});
                     return py::none();
                 }));
    // The name is supplied by the caller at this point and is not kept on the object. Shape and
    // config each serialize themselves, the shape through a method with a leading underscore.
    b.method(rt::Fn("serialize").arg("self").arg("name", "str").returns("Dict[str, Any]").impl([](rt::Call& c) -> py::object {
        py::dict out;
        out["name"] = c["name"];
        out["shape"] = c.self().attr("_shape").attr("_serialize")();
        out["config"] = c.self().attr("_config").attr("serialize")();
        return out;
    }));
    b.build();
}

// Drives both the constructor and serialize of _Pile, and sets the key order of the output. A name
// added here also needs an argument in define_pile, or the constructor has no value to read for
// it.
const char* const kPileFields[] = {"x", "y", "pile_head_level", "surcharge", "limit_state_str_geo",
                                   "serviceability_limit_state", "load_max_min"};

void define_pile(const rt::Module& m) {
    rt::ClassBuilder b(m, "_Pile");
    py::object zero = py::float_(0.0);
    // Only x and y can be passed by position. The levels and loads must be named, which keeps a
    // row of similar floats from being swapped unnoticed.
    b.method(rt::Fn("__init__")
                 .arg("self")
                 .arg("x", "float")
                 .arg("y", "float")
                 .kwonly("pile_head_level", "float", zero)
                 .kwonly("surcharge", "float", zero)
                 .kwonly("limit_state_str_geo", "float", zero)
                 .kwonly("serviceability_limit_state", "float", zero)
                 .kwonly("load_max_min", "Tuple[float, float]", py::none())
                 .impl([](rt::Call& c) -> py::object {
                     // Values are stored as given, with no range checks.
                     for (const char* name : kPileFields)
                         py::setattr(c.self(), (std::string("_") + name).c_str(), c[name]);
                     return py::none();
                 }));
    b.method(rt::Fn("serialize").arg("self").arg("name", "str").returns("Dict[str, Any]").impl([](rt::Call& c) -> py::object {
        py::dict out;
        out["name"] = c["name"];
        // Reads back the attributes the constructor set, so load_max_min comes out as None when it
        // was not given.
        for (const char* name : kPileFields) out[name] = c.self().attr((std::string("_") + name).c_str());
        return out;
    }));
    b.build();
}

}  // namespace

// The base config must come first, because the bearing and tension builders fetch it from the
// module as their parent. The enums, shape classes and ABCMeta must be in the module before this
// is called.
void define_pile_types(const rt::Module& m) {
    define_config_base(m);
    define_bearing(m);
    define_tension(m);
    define_pile_type(m);
    define_pile(m);
}

}  // namespace palora
