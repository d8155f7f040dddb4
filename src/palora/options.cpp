// Metadata and the calculation options of the pile models.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "palora.hpp"

namespace palora {
namespace {

// A constant default or serializer fallback, made when the module body runs.
struct Const {
    enum Kind { Required, None, False, True, Int, Float } kind;
    double number = 0;
};
constexpr Const kRequired{Const::Required};
constexpr Const kNone{Const::None};
constexpr Const kFalse{Const::False};
constexpr Const kTrue{Const::True};
constexpr Const integer(long v) { return {Const::Int, static_cast<double>(v)}; }
constexpr Const real(double v) { return {Const::Float, v}; }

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
    Const base_default;
    Const written_for_none;  // kNone: a stored None is written as null
};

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

const Option& option(const char* name) {
    for (const Option& o : kOptions)
        if (std::strcmp(o.name, name) == 0) return o;
    throw std::logic_error(std::string("unknown option ") + name);
}

// Index of a parameter in the bound arguments of the base constructor (self is 0).
std::size_t slot(const char* name) { return static_cast<std::size_t>(&option(name) - kOptions) + 1; }

// `x == a or x == b ...` through the comparison protocol.
bool equals_any(py::handle x, py::handle enum_class, std::initializer_list<const char*> members) {
    for (const char* member : members) {
        int r = PyObject_RichCompareBool(x.ptr(), enum_class.attr(member).ptr(), Py_EQ);
        if (r < 0) throw py::error_already_set();
        if (r) return true;
    }
    return false;
}

[[noreturn]] void model_error(rt::Call& c, py::handle message) { rt::raise(c.global("ModelError"), message); }

// ---------------------------------------------------------------- Metadata

const char* const kMetadataDoc =
    "\n        Header data of the generated Palora input file.\n\n"
    "        :param file_name: file name as shown in the header of the input file\n"
    "        :param company: company name as shown in the header of the input file\n"
    "        :param current_date: True to show the current date in the header of the input file\n"
    "        :param current_time: True to show the current time in the header of the input file\n        ";

// stored attribute order (also the serialized key order, switches apart), with the argument slot
struct Stored {
    const char* name;
    std::size_t slot;
};
const Stored kMetadataStored[] = {{"file_name", 1}, {"company", 2}, {"title_1", 3}, {"title_2", 4},
                                  {"project_id", 8}, {"geotechnical_consultant", 5}, {"design_engineer", 6},
                                  {"principal", 7}, {"location", 9}, {"current_date", 10}, {"current_time", 11}};

// not "_" + std::string(name): GCC 12 warns falsely (-Wstringop-overflow) on that form
std::string private_name(const char* name) { return std::string("_") + name; }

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
                 .doc(kMetadataDoc)
                 .impl([](rt::Call& c) -> py::object {
                     for (std::size_t i : {3, 4})
                         if (py::len(c[i]) > 50)
                             model_error(c, rt::f("Maximum amount of characters for title is 50 ({}).", py::len(c[i])));
                     if (py::len(c[8]) > 20)
                         model_error(c, rt::f("Maximum amount of characters for project_id is 20 ({}).", py::len(c[8])));
                     for (const Stored& s : kMetadataStored) c[0].attr(private_name(s.name).c_str()) = c[s.slot];
                     return py::none();
                 }));
    b.method(rt::Fn("_serialize").arg("self").returns("Dict[str, Any]").impl([](rt::Call& c) -> py::object {
        py::object self = c.arg(0);
        py::object now = c.global("datetime").attr("now")();
        py::dict d;
        d["date"] = rt::truthy(self.attr("_current_date")) ? now.attr("strftime")("%d/%m/%Y") : py::str("01/01/1900");
        d["time"] = rt::truthy(self.attr("_current_time")) ? now.attr("strftime")("%H:%M:%S") : py::str("00:00:00");
        for (std::size_t i = 0; i < 9; ++i)
            d[kMetadataStored[i].name] = self.attr(private_name(kMetadataStored[i].name).c_str());
        return d;
    }));
    b.build();
}

// ---------------------------------------------------------------- calculation options

void define_base_options(const rt::Module& m) {
    rt::Fn init("__init__");
    init.arg("self");
    for (std::size_t i = 0; i < kOptionCount; ++i) {
        const Option& o = kOptions[i];
        if (i < 2)
            init.arg(o.name, o.annotation);
        else
            init.kwonly(o.name, o.annotation, make(o.base_default));
    }
    init.impl([](rt::Call& c) -> py::object {
        py::object type = c.arg(slot("calculation_type"));
        py::object ct = c.global("CalculationType");
        py::object trajectory = c.arg(slot("trajectory_begin_end_interval"));
        if (trajectory.is_none() &&
            equals_any(type, ct,
                       {"DESIGN_CALCULATION", "INDICATION_BEARING_CAPACITY", "PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY"}))
            model_error(c, rt::f("'trajectory_begin_end_interval' must be set for calculation type {}", type));
        if (!trajectory.is_none()) {
            auto parts = rt::unpack(trajectory, 3);
            py::object span = py::reinterpret_steal<py::object>(PyNumber_Subtract(parts[1].ptr(), parts[0].ptr()));
            if (!span) throw py::error_already_set();
            span = py::reinterpret_steal<py::object>(PyNumber_Absolute(span.ptr()));
            if (!span) throw py::error_already_set();
            py::object count = py::reinterpret_steal<py::object>(PyNumber_TrueDivide(span.ptr(), parts[2].ptr()));
            if (!count) throw py::error_already_set();
            py::object too_many = py::reinterpret_steal<py::object>(
                PyObject_RichCompare(count.ptr(), py::int_(150).ptr(), Py_GT));
            if (!too_many) throw py::error_already_set();
            if (rt::truthy(too_many))
                model_error(c, py::str("The number of iterations to be performed with the given trajectory is too "
                                       "large (max. 151). Please increase the interval"));
        }
        if (c[slot("net_bearing_capacity")].is_none() &&
            equals_any(type, ct, {"PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY"}))
            model_error(c, rt::f("'net_bearing_capacity' must be set for calculation type {}", type));
        if (c[slot("cpt_test_level")].is_none() &&
            equals_any(type, ct, {"DESIGN_CALCULATION", "COMPLETE_CALCULATION"}))
            model_error(c, rt::f("'cpt_test_level' must be set for calculation type {}", type));
        for (std::size_t i = 0; i < kOptionCount; ++i)
            c[0].attr(private_name(kOptions[i].name).c_str()) = c[i + 1];
        return py::none();
    });

    rt::ClassBuilder b(m, "_CalculationOptions");
    b.method(init);
    b.property(rt::Fn("_main_calculation_type")
                   .arg("self")
                   .returns("_MainCalculationType")
                   .impl([](rt::Call& c) -> py::object {
                       py::object main = c.global("_MainCalculationType");
                       bool verification = equals_any(c[0].attr("_calculation_type"), c.global("CalculationType"),
                                                      {"DESIGN_CALCULATION", "COMPLETE_CALCULATION"});
                       return main.attr(verification ? "VERIFICATION" : "PRELIMINARY_DESIGN");
                   }));
    b.property(rt::Fn("calculation_type").arg("self").returns("CalculationType").impl([](rt::Call& c) -> py::object {
        return c[0].attr("_calculation_type");
    }));
    b.method(rt::Fn("_serialize").arg("self").returns("Dict[str, Any]").impl([](rt::Call& c) -> py::object {
        py::object self = c.arg(0);
        py::dict d;
        d["main_calculation_type"] = self.attr("_main_calculation_type").attr("value");
        d["calculation_type"] = self.attr("_calculation_type").attr("value");
        for (std::size_t i = 1; i < kOptionCount; ++i) {
            const Option& o = kOptions[i];
            py::object v = self.attr(private_name(o.name).c_str());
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
    bool positional;
    std::optional<Const> default_;  // unset: the base default
};

rt::Fn subclass_init(const std::vector<Accepted>& params, const char* doc, bool check_type) {
    rt::Fn init("__init__");
    init.arg("self");
    for (const Accepted& p : params) {
        const Option& o = option(p.name);
        Const d = p.default_ ? *p.default_ : o.base_default;
        if (p.positional && d.kind == Const::Required)
            init.arg(p.name, o.annotation);
        else if (p.positional)
            init.arg(p.name, o.annotation, make(d));
        else
            init.kwonly(p.name, o.annotation, make(d));
    }
    std::vector<const char*> names;
    for (const Accepted& p : params) names.push_back(p.name);
    init.doc(doc).impl([names, check_type](rt::Call& c) -> py::object {
        if (check_type) {
            py::object valid = c[0].attr("_VALID_CALCULATION_TYPES");
            int r = PySequence_Contains(valid.ptr(), c[1].ptr());
            if (r < 0) throw py::error_already_set();
            if (!r)
                model_error(c, rt::f("Calculation type for Tension Piles (EC7-NL) model must be one of {} "
                                     "(current: {})",
                                     c[0].attr("_VALID_CALCULATION_TYPES"), c[1]));
        }
        py::dict kw;
        for (std::size_t i = 2; i < names.size(); ++i) kw[names[i]] = c[i + 1];
        c.super_().attr("__init__")(c[1], c[2], **kw);
        return py::none();
    });
    return init;
}

const char* const kBearingDoc =
    "\n        Calculation options of a bearing-piles model.\n\n"
    "        :param calculation_type: calculation type\n"
    "        :param rigid: True for a rigid, False for a non-rigid structure\n"
    "        :param max_allowed_settlement_str_geo: maximum allowed settlement STR/GEO [mm]\n"
    "        :param max_allowed_settlement_sls: maximum allowed settlement SLS [mm]\n"
    "        :param max_allowed_relative_rotation_str_geo: maximum allowed relative rotation STR/GEO, n of 1 : n\n"
    "        :param max_allowed_relative_rotation_sls: maximum allowed relative rotation SLS, n of 1 : n\n"
    "        :param xi3: \u03be_3 [-]\n"
    "        :param xi4: \u03be_4 [-]\n"
    "        :param gamma_b: \u03b3_b [-]\n"
    "        :param gamma_s: \u03b3_s [-]\n"
    "        :param gamma_fnk: \u03b3_f;nk [-]\n"
    "        :param area: area [m2]\n"
    "        :param e_ea_gem: E_ea;gem [kN/m2]\n"
    "        :param write_intermediate_results: write intermediate results\n"
    "        :param use_pile_group: use pile group\n"
    "        :param overrule_excavation: overrule excavation\n"
    "        :param suppress_qciii_reduction: suppress the qc;III reduction\n"
    "        :param use_almere_rules: use the Almere rules\n"
    "        :param use_extra_almere_rules: use the extra Almere rules\n"
    "        :param trajectory_begin_end_interval: (begin, end, interval) of the pile tip levels [m]\n"
    "        :param net_bearing_capacity: net bearing capacity [kN]\n"
    "        :param cpt_test_level: CPT test level [m]\n        ";

const char* const kTensionDoc =
    "\n        Calculation options of a tension-piles model.\n\n"
    "        :param calculation_type: calculation type: INDICATION_BEARING_CAPACITY,\n"
    "            BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL or PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY\n"
    "        :param rigid: True for a rigid, False for a non-rigid structure\n"
    "        :param unit_weight_water: unit weight of water [kN/m3]\n"
    "        :param surcharge: surcharge [kN/m2]\n"
    "        :param xi3: \u03be_3 [-]\n"
    "        :param xi4: \u03be_4 [-]\n"
    "        :param gamma_m_var_qc: \u03b3_m;var;qc [-]\n"
    "        :param gamma_st: \u03b3_st [-]\n"
    "        :param gamma_gamma: \u03b3_\u03b3 [-]\n"
    "        :param use_compaction: use compaction\n"
    "        :param overrule_excavation: overrule excavation\n"
    "        :param overrule_excess_pore_pressure: overrule excess pore pressure\n"
    "        :param trajectory_begin_end_interval: (begin, end, interval) of the pile tip levels [m]\n"
    "        :param net_bearing_capacity: net bearing capacity [kN]\n        ";

void define_bearing_options(const rt::Module& m) {
    rt::ClassBuilder b(m, "BearingPilesCalculationOptions", py::make_tuple(m.get("_CalculationOptions")));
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
        kBearingDoc, false));
    b.build();
}

void define_tension_options(const rt::Module& m) {
    py::object ct = m.get("CalculationType");
    rt::ClassBuilder b(m, "TensionPilesCalculationOptions", py::make_tuple(m.get("_CalculationOptions")));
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
        kTensionDoc, true));
    b.build();
}

}  // namespace

void define_options(const rt::Module& m) {
    define_metadata(m);
    define_base_options(m);
    define_bearing_options(m);
    define_tension_options(m);
}

}  // namespace palora
