// Metadata and the calculation options of the pile models.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "docs.hpp"
#include "palora.hpp"

namespace palora {
namespace {

// A constant default or serializer fallback, made when the module body runs.
struct Const {
    // Required and None both become Python None in make. They are kept apart so that subclass_init
    // can tell a parameter without a default from one whose default is None.
    enum Kind { Required, None, False, True, Int, Float } kind;
    double number = 0;
};
constexpr Const kRequired{Const::Required};
constexpr Const kNone{Const::None};
constexpr Const kFalse{Const::False};
constexpr Const kTrue{Const::True};
// The integer is held as a double and cast back to long in make, which is exact for small values
// such as 150.
constexpr Const integer(long v) { return {Const::Int, static_cast<double>(v)}; }
constexpr Const real(double v) { return {Const::Float, v}; }

// Turns a table entry into a Python object. Int and Float stay distinct, so 150 is written as an
// int and 9.81 as a float; number is ignored for the other kinds.
py::object make(Const c) {
    switch (c.kind) {
        case Const::True: return py::bool_(true);
        case Const::False: return py::bool_(false);
        case Const::Int: return py::int_(static_cast<long>(c.number));
        case Const::Float: return py::float_(c.number);
        default: return py::none();
    }
}

// The parameters of the base constructor, in its order (also the serialized key order).
struct Option {
    const char* name;
    const char* annotation;
    // Taken by the base constructor for the keyword-only rows, and by a subclass constructor
    // wherever its Accepted entry sets no default of its own.
    Const base_default;
    Const written_for_none;  // kNone: a stored None is written as null
};

// The row positions carry meaning. Rows 0 and 1 are the two parameters without a default, and
// _serialize starts at row 1 because it writes calculation_type itself. A new option belongs after
// them, and its place here also decides its place in the serialized dict.
const Option kOptions[] = {
    {"calculation_type", "CalculationType", kRequired, kNone},
    {"rigid", "bool", kRequired, kNone},
    {"unit_weight_water", "float", kNone, real(9.81)},
    {"surcharge", "float", kNone, real(0.0)},
    {"max_allowed_settlement_str_geo", "int", kNone, integer(150)},
    {"max_allowed_relative_rotation_str_geo", "int", kNone, integer(100)},
    {"max_allowed_settlement_sls", "int", kNone, integer(150)},
    {"max_allowed_relative_rotation_sls", "int", kNone, integer(300)},
    {"xi3", "float", kNone, kNone},
    {"xi4", "float", kNone, kNone},
    {"gamma_b", "float", kNone, kNone},
    {"gamma_s", "float", kNone, kNone},
    {"gamma_fnk", "float", kNone, kNone},
    {"gamma_m_var_qc", "float", kNone, kNone},
    {"gamma_st", "float", kNone, kNone},
    {"gamma_gamma", "float", kNone, kNone},
    {"area", "float", kNone, kNone},
    {"e_ea_gem", "float", kNone, kNone},
    {"write_intermediate_results", "bool", kFalse, kNone},
    {"use_pile_group", "bool", kTrue, kNone},
    {"overrule_excavation", "bool", kFalse, kNone},
    {"suppress_qciii_reduction", "bool", kFalse, kNone},
    {"use_almere_rules", "bool", kFalse, kNone},
    {"use_extra_almere_rules", "bool", kFalse, kNone},
    {"use_compaction", "bool", kFalse, kNone},
    {"overrule_excess_pore_pressure", "bool", kTrue, kNone},
    {"trajectory_begin_end_interval", "Tuple[float, float, float]", kNone, kNone},
    {"net_bearing_capacity", "int", kNone, integer(0)},
    {"cpt_test_level", "float", kNone, kNone},
};
constexpr std::size_t kOptionCount = sizeof(kOptions) / sizeof(kOptions[0]);

// Finds a row by name for subclass_init. That runs while the classes are being defined, so a
// misspelt name in a subclass list stops the import instead of showing up at a later constructor
// call.
const Option& option(const char* name) {
    for (const Option& o : kOptions)
        if (std::strcmp(o.name, name) == 0) return o;
    throw std::logic_error(std::string("unknown option ") + name);
}

// `x == a or x == b ...` through the comparison protocol.
bool equals_any(py::handle x, py::handle enum_class, std::initializer_list<const char*> members) {
    // Stops at the first equal member, so the members after it are not looked up on the enum
    // class.
    for (const char* member : members)
        if (rt::equals(x, enum_class.attr(member))) return true;
    return false;
}

// ---------------------------------------------------------------- Metadata

// stored attribute order (also the serialized key order, switches apart)
const char* const kMetadataStored[] = {"file_name", "company", "title_1", "title_2", "project_id",
                                       "geotechnical_consultant", "design_engineer", "principal", "location",
                                       "current_date", "current_time"};

// not "_" + std::string(name): GCC 12 warns falsely (-Wstringop-overflow) on that form
std::string private_name(const char* name) { return std::string("_") + name; }

// Metadata stores each constructor argument under its name with a leading underscore, and
// _serialize reads the same attributes back. Both go through kMetadataStored and private_name, so
// a field has to be in that list to be stored.
void define_metadata(const rt::Module& m) {
    rt::ClassBuilder b(m, "Metadata");
    b.method(rt::Fn("__init__")
                 .arg("self")
                 .arg("file_name", "str", py::str("-"))
                 .arg("company", "str", py::str("-"))
                 .arg("title_1", "str", py::str("-"))
                 .arg("title_2", "str", py::str("-"))
                 .arg("geotechnical_consultant", "str", py::str(""))
                 .arg("design_engineer", "str", py::str(""))
                 .arg("principal", "str", py::str(""))
                 .arg("project_id", "str", py::str(""))
                 .arg("location", "str", py::str(""))
                 .arg("current_date", "bool", py::bool_(false))
                 .arg("current_time", "bool", py::bool_(false))
                 .doc(docs::kMetadataInit)
                 .impl([](rt::Call& c) -> py::object {
                     // The checks come before any attribute is set, so a refused title leaves
                     // nothing stored. A title of 50 characters passes and one of 51 raises
                     // ModelError with the actual length in the message.
                     for (const char* title : {"title_1", "title_2"})
                         if (py::len(c[title]) > 50)
                             c.raise("ModelError",
                                     rt::f("Maximum amount of characters for title is 50 ({}).", py::len(c[title])));
                     if (py::len(c["project_id"]) > 20)
                         c.raise("ModelError", rt::f("Maximum amount of characters for project_id is 20 ({}).",
                                                     py::len(c["project_id"])));
                     // file_name is stored as _file_name, and so on. The list includes
                     // current_date and current_time, which are switches and not text.
                     for (const char* name : kMetadataStored) c.self().attr(private_name(name).c_str()) = c[name];
                     return py::none();
                 }));
    b.method(rt::Fn("_serialize").arg("self").returns("Dict[str, Any]").impl([](rt::Call& c) -> py::object {
        py::handle self = c.self();
        // Read once, so that the date and the time come from the same moment even when the call
        // falls around midnight.
        py::object now = c.global("datetime").attr("now")();
        py::dict d;
        // With the switch off, a fixed placeholder is written in the same day/month/year layout,
        // so the key is present either way.
        d["date"] = rt::truthy(self.attr("_current_date")) ? now.attr("strftime")("%d/%m/%Y") : py::str("01/01/1900");
        d["time"] = rt::truthy(self.attr("_current_time")) ? now.attr("strftime")("%H:%M:%S") : py::str("00:00:00");
        // The first nine names are the text fields, file_name to location. The last two are the
        // switches, already used above for date and time. A text field added to the list must go
        // before the switches, and this bound must grow with it.
        for (std::size_t i = 0; i < 9; ++i) d[kMetadataStored[i]] = self.attr(private_name(kMetadataStored[i]).c_str());
        return d;
    }));
    b.build();
}

// ---------------------------------------------------------------- calculation options

void define_base_options(const rt::Module& m) {
    // The signature is built from kOptions, so the parameter names, the stored attributes and the
    // serialized keys all come from one table.
    rt::Fn init("__init__");
    init.arg("self");
    for (std::size_t i = 0; i < kOptionCount; ++i) {
        const Option& o = kOptions[i];
        // The first two rows are added without a default and may be passed by position. The other
        // rows can be given by keyword only, each with its base default.
        if (i < 2)
            init.arg(o.name, o.annotation);
        else
            init.kwonly(o.name, o.annotation, make(o.base_default));
    }
    init.impl([](rt::Call& c) -> py::object {
        py::handle type = c["calculation_type"];
        py::object ct = c.global("CalculationType");
        py::handle trajectory = c["trajectory_begin_end_interval"];
        // Three calculation types work over a range of levels and cannot do without a trajectory.
        // For the other types None is accepted and stored as it is.
        if (trajectory.is_none() &&
            equals_any(type, ct,
                       {"DESIGN_CALCULATION", "INDICATION_BEARING_CAPACITY", "PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY"}))
            c.raise("ModelError", rt::f("'trajectory_begin_end_interval' must be set for calculation type {}", type));
        if (!trajectory.is_none()) {
            // The trajectory must unpack into three values: begin, end and interval. The number of
            // steps is |end - begin| / interval. For (0, -30, 0.5) that is 60, which passes; for
            // (0, -80, 0.5) it is 160, which is refused.
            auto parts = rt::unpack(trajectory, 3);
            py::object span = rt::steal(PyNumber_Subtract(parts[1].ptr(), parts[0].ptr()));
            span = rt::steal(PyNumber_Absolute(span.ptr()));
            // The arithmetic follows Python's number protocol, so ints and floats may be mixed,
            // and an interval of zero raises ZeroDivisionError here.
            py::object count = rt::steal(PyNumber_TrueDivide(span.ptr(), parts[2].ptr()));
            // Exactly 150 steps are still allowed, since both ends count and 150 steps make 151
            // levels, the maximum named in the message.
            py::object too_many = rt::steal(PyObject_RichCompare(count.ptr(), py::int_(150).ptr(), Py_GT));
            if (rt::truthy(too_many))
                c.raise("ModelError",
                        py::str("The number of iterations to be performed with the given trajectory is too "
                                "large (max. 151). Please increase the interval"));
        }
        // Only None is refused, while 0 is a valid value. The check matters because _serialize
        // writes 0 for a stored None, which would hide that the value had been left out.
        if (c["net_bearing_capacity"].is_none() && equals_any(type, ct, {"PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY"}))
            c.raise("ModelError", rt::f("'net_bearing_capacity' must be set for calculation type {}", type));
        if (c["cpt_test_level"].is_none() && equals_any(type, ct, {"DESIGN_CALCULATION", "COMPLETE_CALCULATION"}))
            c.raise("ModelError", rt::f("'cpt_test_level' must be set for calculation type {}", type));
        // Reached only when every check has passed. None is stored as None, and its replacement is
        // chosen later, in _serialize.
        for (const Option& o : kOptions) c.self().attr(private_name(o.name).c_str()) = c[o.name];
        return py::none();
    });

    rt::ClassBuilder b(m, "_CalculationOptions");
    b.method(init);
    // Derived from the stored calculation type at each read, so the two cannot drift apart. Design
    // and complete calculations count as verification, all other types as preliminary design.
    b.property(rt::Fn("_main_calculation_type")
                   .arg("self")
                   .returns("_MainCalculationType")
                   .impl([](rt::Call& c) -> py::object {
                       py::object main = c.global("_MainCalculationType");
                       bool verification = equals_any(c.self().attr("_calculation_type"), c.global("CalculationType"),
                                                      {"DESIGN_CALCULATION", "COMPLETE_CALCULATION"});
                       return main.attr(verification ? "VERIFICATION" : "PRELIMINARY_DESIGN");
                   }));
    b.property(rt::Fn("calculation_type").arg("self").returns("CalculationType").impl([](rt::Call& c) -> py::object {
        return c.self().attr("_calculation_type");
    }));
    b.method(rt::Fn("_serialize").arg("self").returns("Dict[str, Any]").impl([](rt::Call& c) -> py::object {
        py::handle self = c.self();
        py::dict d;
        // The enum members are replaced by their values, so the dict holds plain data for these
        // two keys.
        d["main_calculation_type"] = self.attr("_main_calculation_type").attr("value");
        d["calculation_type"] = self.attr("_calculation_type").attr("value");
        // Starts at 1 because calculation_type was written above by value; the loop would
        // otherwise overwrite it with the enum member.
        for (std::size_t i = 1; i < kOptionCount; ++i) {
            const Option& o = kOptions[i];
            py::object v = self.attr(private_name(o.name).c_str());
            // Only None is replaced. A max_allowed_settlement_sls of None is written as 150, a 0
            // stays 0, and an xi3 of None stays None because its row has no fallback.
            d[o.name] = v.is_none() ? make(o.written_for_none) : v;
        }
        return d;
    }));
    b.build();
}

// A subclass constructor: its own parameters (with its own defaults where it
// changes them) passed on to the base constructor, the first two positionally.
struct Accepted {
    const char* name;
    // True if the parameter may be passed by position. Entries of this kind must come before the
    // keyword-only ones, as in a Python signature.
    bool positional;
    std::optional<Const> default_;  // unset: the base default
};

// Builds the constructor of a subclass from its parameter list. The list must begin with
// calculation_type and rigid, because the implementation passes these two on by position and
// forwards the rest by keyword from index 2.
rt::Fn subclass_init(const std::vector<Accepted>& params, const char* doc, bool check_type) {
    rt::Fn init("__init__");
    init.arg("self");
    for (const Accepted& p : params) {
        const Option& o = option(p.name);
        // The subclass default wins over the table. In the bearing options
        // max_allowed_settlement_sls defaults to 150 instead of None, while xi3 has no entry of
        // its own and keeps None.
        Const d = p.default_ ? *p.default_ : o.base_default;
        if (p.positional && d.kind == Const::Required)
            init.arg(p.name, o.annotation);
        else if (p.positional)
            init.arg(p.name, o.annotation, make(d));
        else
            init.kwonly(p.name, o.annotation, make(d));
    }
    // The implementation outlives params, so it holds its own copy of the names. Copying the
    // pointers is enough because the callers pass string literals.
    std::vector<const char*> names;
    for (const Accepted& p : params) names.push_back(p.name);
    init.doc(doc).impl([names, check_type](rt::Call& c) -> py::object {
        py::handle type = c["calculation_type"];
        // Used for the tension options only. The tuple is read through self, so a derived class
        // can replace it.
        if (check_type && !rt::contains(c.self().attr("_VALID_CALCULATION_TYPES"), type))
            c.raise("ModelError", rt::f("Calculation type for Tension Piles (EC7-NL) model must be one of {} "
                                        "(current: {})",
                                        c.self().attr("_VALID_CALCULATION_TYPES"), type));
        py::dict kw;
        // Options that the subclass does not accept are not passed on, so the base defaults apply.
        // The bearing options, for example, always get use_compaction False and
        // overrule_excess_pore_pressure True.
        for (std::size_t i = 2; i < names.size(); ++i) kw[names[i]] = c[names[i]];
        // The base constructor checks how the options depend on the calculation type and stores
        // them. This constructor sets no attribute itself.
        c.super_().attr("__init__")(type, c["rigid"], **kw);
        return py::none();
    });
    return init;
}

void define_bearing_options(const rt::Module& m) {
    rt::ClassBuilder b(m, "BearingPilesCalculationOptions", py::make_tuple(m.get("_CalculationOptions")));
    // The four settlement and rotation limits become positional here, with real defaults in place
    // of the base None. The type check is off, so the base constructor's rules are the only ones
    // on the calculation type.
    b.method(subclass_init(
        {
            {"calculation_type", true, {}},
            {"rigid", true, {}},
            {"max_allowed_settlement_str_geo", true, integer(150)},
            {"max_allowed_settlement_sls", true, integer(150)},
            {"max_allowed_relative_rotation_str_geo", true, integer(100)},
            {"max_allowed_relative_rotation_sls", true, integer(300)},
            {"xi3", false, {}},
            {"xi4", false, {}},
            {"gamma_b", false, {}},
            {"gamma_s", false, {}},
            {"gamma_fnk", false, {}},
            {"area", false, {}},
            {"e_ea_gem", false, {}},
            {"write_intermediate_results", false, {}},
            {"use_pile_group", false, {}},
            {"overrule_excavation", false, {}},
            {"suppress_qciii_reduction", false, {}},
            {"use_almere_rules", false, {}},
            {"use_extra_almere_rules", false, {}},
            {"trajectory_begin_end_interval", false, {}},
            {"net_bearing_capacity", false, {}},
            {"cpt_test_level", false, {}},
        },
        docs::kBearingOptionsInit, false));
    b.build();
}

void define_tension_options(const rt::Module& m) {
    py::object ct = m.get("CalculationType");
    rt::ClassBuilder b(m, "TensionPilesCalculationOptions", py::make_tuple(m.get("_CalculationOptions")));
    // Design and complete calculations are left out, so tension options always serialize as
    // preliminary design. It also means cpt_test_level is never required, which fits the parameter
    // list below, where it does not appear.
    b.attr("_VALID_CALCULATION_TYPES",
           py::make_tuple(ct.attr("INDICATION_BEARING_CAPACITY"), ct.attr("BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL"),
                          ct.attr("PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY")));
    b.method(subclass_init(
        {
            {"calculation_type", true, {}},
            {"rigid", true, {}},
            {"unit_weight_water", true, real(9.81)},
            {"surcharge", true, real(0.0)},
            {"xi3", false, {}},
            {"xi4", false, {}},
            {"gamma_m_var_qc", false, {}},
            {"gamma_st", false, {}},
            {"gamma_gamma", false, {}},
            {"use_compaction", false, {}},
            {"overrule_excavation", false, {}},
            {"overrule_excess_pore_pressure", false, {}},
            {"trajectory_begin_end_interval", false, {}},
            {"net_bearing_capacity", false, {}},
        },
        docs::kTensionOptionsInit, true));
    b.build();
}

}  // namespace

// The base options must be defined before the bearing and tension options, which fetch
// _CalculationOptions from the module as their base class.
void define_options(const rt::Module& m) {
    define_metadata(m);
    define_base_options(m);
    define_bearing_options(m);
    define_tension_options(m);
}

}  // namespace palora
