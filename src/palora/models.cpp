// The pile models: _Model, BearingPilesModel and TensionPilesModel.
#include "json_text.hpp"
#include "models.hpp"
#include "palora.hpp"

namespace palora {

namespace {

using rt::Call;
using rt::Fn;

// ------------------------------------------------------------------ helpers

[[noreturn]] void model_error(Call& c, py::handle message) { rt::raise(c.global("ModelError"), message); }

Py_ssize_t length(py::handle o) {
    Py_ssize_t n = PyObject_Size(o.ptr());
    if (n < 0) throw py::error_already_set();
    return n;
}

bool contains(py::handle container, py::handle item) {
    int r = PySequence_Contains(container.ptr(), item.ptr());
    if (r < 0) throw py::error_already_set();
    return r != 0;
}

void set_item(py::handle mapping, py::handle key, py::handle value) {
    if (PyObject_SetItem(mapping.ptr(), key.ptr(), value.ptr()) < 0) throw py::error_already_set();
}

py::object get_item(py::handle o, Py_ssize_t i) {
    py::int_ key(i);
    PyObject* r = PyObject_GetItem(o.ptr(), key.ptr());
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

py::object call(py::handle f, py::handle args, py::handle kwargs) {
    PyObject* r = PyObject_Call(f.ptr(), args.ptr(), kwargs.ptr());
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

// Calls fn(key, value) for each item of `mapping.items()`, as a for loop would.
template <typename F>
void for_items(py::handle mapping, F&& fn) {
    py::object items = mapping.attr("items")();
    for (py::handle item : items) {
        auto kv = rt::unpack(item, 2);
        fn(kv[0], kv[1]);
    }
}

// {**source} into target: a mapping is required.
void merge_mapping(py::dict& target, py::handle source) {
    if (!PyDict_Check(source.ptr()) && !PyObject_HasAttrString(source.ptr(), "keys"))
        rt::type_error(std::string("argument after ** must be a mapping, not ") + Py_TYPE(source.ptr())->tp_name);
    if (PyDict_Update(target.ptr(), source.ptr()) < 0) throw py::error_already_set();
}

// {"model_type": n, **super()._serialize()}
py::object serialize_with_type(Call& c, int model_type) {
    py::dict d;
    d["model_type"] = py::int_(model_type);
    py::object base = c.super_().attr("_serialize")();
    merge_mapping(d, base);
    return d;
}

// ------------------------------------------------------------------ documentation

const char* const kGenerateDoc =
    "Generate a Palora input file.\n\n"
    "        The model is validated first; its document is then filled into a Palora input file by the\n"
    "        platform's template service.\n\n"
    "        :param metadata: metadata written to the header of the input file (default data when None)\n"
    "        :param as_file: return as BytesIO (default) or File\n"
    "        :raises ModelError: when the model has no profile, no pile type or no pile\n"
    "        :raises Exception: when the template service could not fill the input file\n        ";

std::string init_doc(const char* options_class) {
    return std::string(
               "\n        :param construction_sequence: order of CPT, excavation and pile installation\n"
               "        :param calculation_options: ") +
           options_class +
           "\n        :param excavation_level: excavation level [m]\n"
           "        :param reduction_cone_resistance: distance from the pile edge to the excavation boundary [m],\n"
           "            which selects the Begemann reduction of the cone resistance; None for the safe (NEN) reduction\n"
           "        :param create_default_materials: start the model with the default materials:\n\n" +
           models::default_material_names_doc("            ") + "        ";
}

const char* const kBearingMaterialDoc =
    "\n        Create a soil material.\n\n"
    "        :param name: name of the material, max. 25 characters\n"
    "        :param soil_type: SoilType\n"
    "        :param gamma_unsat: dry (unsaturated) unit weight [kN/m3]\n"
    "        :param gamma_sat: wet (saturated) unit weight [kN/m3]\n"
    "        :param friction_angle: friction angle phi [degree]\n"
    "        :param diameter_d50: median grain diameter [mm]\n"
    "        :param color: colour of the material, None for white\n"
    "        :raises ModelError: when the name exists already or is longer than 25 characters\n        ";

const char* const kTensionMaterialDoc =
    "\n        Create a soil material.\n\n"
    "        :param name: name of the material, max. 25 characters\n"
    "        :param soil_type: SoilType\n"
    "        :param gamma_unsat: dry (unsaturated) unit weight [kN/m3]\n"
    "        :param gamma_sat: wet (saturated) unit weight [kN/m3]\n"
    "        :param friction_angle: friction angle phi [degree]\n"
    "        :param diameter_d50: median grain diameter [mm]\n"
    "        :param max_cone_resist_type: MaxConeResistType\n"
    "        :param max_cone_resist: maximum cone resistance [MPa]\n"
    "        :param apply_tension: True or False, whether tension is applied\n"
    "        :param min_void_ratio: minimum void ratio [-]\n"
    "        :param max_void_ratio: maximum void ratio [-]\n"
    "        :param color: colour of the material, None for white\n"
    "        :raises ModelError: when the name exists already or is longer than 25 characters\n        ";

const char* const kProfileCommonDoc =
    "        :param layers: list of ProfileLayer, each naming a material of the model\n"
    "        :param x: x coordinate of the profile [m]\n"
    "        :param y: y coordinate of the profile [m]\n";

const char* const kBearingZoneDoc =
    "        :param phreatic_level: phreatic level [m]\n"
    "        :param pile_tip_level: pile tip level [m]\n"
    "        :param overconsolidation_ratio: overconsolidation ratio of the bearing zone [-]\n"
    "        :param top_positive_skin_friction: top of positive skin friction [m]\n"
    "        :param bottom_negative_skin_friction: bottom of negative skin friction [m]\n"
    "        :param expected_ground_level_settlement: expected settlement of the ground level [m]\n";

const char* const kTensionZoneDoc =
    "        :param phreatic_level: phreatic level [m]\n"
    "        :param pile_tip_level: pile tip level [m]\n"
    "        :param top_tension_zone: top of the tension zone [m]\n";

const char* const kProfileErrorsDoc =
    "        :param cpt_rule: CPTRule\n"
    "        :param min_layer_thickness: minimum layer thickness [m]\n"
    "        :raises ModelError: when the CPT has more than 5000 rows, the profile more than 100 layers, the\n"
    "            model holds 350 profiles already, the name exists already or a layer names a missing material\n";

std::string create_profile_doc(const char* zone_doc) {
    return std::string("\n        Create a profile from typed-in CPT measurements.\n\n") +
           "        :param name: name of the profile\n" + kProfileCommonDoc +
           "        :param measurements: rows of (level [m], cone resistance qc [MPa]); the level of the first\n"
           "            row is the ground level\n" +
           zone_doc + kProfileErrorsDoc + "        ";
}

std::string import_profile_doc(const char* zone_doc) {
    return std::string("\n        Create a profile from a CPT in parsed GEF data.\n\n") +
           "        :param cpt: the parsed GEF record (GEFData)\n" + kProfileCommonDoc + zone_doc +
           "        :param name: name of the profile, None for the CPT's own name\n"
           "        :param manual_ground_level: ground level [m] used instead of the one in the GEF record\n" +
           kProfileErrorsDoc +
           "        :raises ModelError: also when no manual ground level is given and the GEF record has none\n"
           "        ";
}

const char* const kBearingPileTypeDoc =
    "\n        Create a pile type.\n\n"
    "        :param name: name of the pile type\n"
    "        :param shape: a pile shape (RoundPile, RectPile, ...)\n"
    "        :param pile_type: PileType, the installation type\n"
    "        :param slip_layer: PileSlipLayer\n"
    "        :param type_sand_gravel: PileType for the factor alpha_s of sand/gravel\n"
    "        :param type_clay_loam_peat: PileTypeClayLoamPeat for the factor alpha_s of clay/loam/peat\n"
    "        :param type_p: PileType for the factor alpha_p\n"
    "        :param load_settlement_curve: PileLoadSettlementCurve\n"
    "        :param material: PileMaterial\n"
    "        :param factor_sand_gravel: user-defined alpha_s of sand/gravel [-]\n"
    "        :param factor_clay_loam_peat: user-defined alpha_s of clay/loam/peat [-]\n"
    "        :param factor_pile_class: user-defined alpha_p [-]\n"
    "        :param e_modulus: Young's modulus of a user-defined pile material [kN/m2]\n"
    "        :param slip_layer_adhesion: representative cohesion of a user-defined slip layer [kN/m2]\n"
    "        :param use_pre_2016: use the rules from before 2016\n"
    "        :param as_prefab: treat the pile as prefabricated\n"
    "        :param qciii_reduction: reduction of qc;III [%]\n"
    "        :param overrule_tip_section_factor: cross-section factor s [-]\n"
    "        :param overrule_tip_shape_factor: pile-tip shape factor beta [-]\n"
    "        :raises ModelError: when a setting that another one requires is missing or out of range, the\n"
    "            shape does not allow the pile type, the name exists already, or a second pile type is\n"
    "            created for a calculation of type 'Verification'\n        ";

const char* const kTensionPileTypeDoc =
    "\n        Create a pile type.\n\n"
    "        :param name: name of the pile type\n"
    "        :param shape: a pile shape (RoundPile, RectPile, ...)\n"
    "        :param type_sand_gravel: PileType for the factor alpha_t of sand/gravel; it must suit the shape\n"
    "        :param type_clay_loam_peat: PileTypeClayLoamPeat for the factor alpha_t of clay/loam/peat\n"
    "        :param material: PileMaterial\n"
    "        :param factor_sand_gravel: user-defined alpha_t of sand/gravel [-]\n"
    "        :param factor_clay_loam_peat: user-defined alpha_t of clay/loam/peat [-]\n"
    "        :param unit_weight_material: unit weight of a user-defined pile material [kN/m3]\n"
    "        :raises ModelError: when a setting that another one requires is missing or out of range, the\n"
    "            shape does not allow the pile type, or the name exists already\n        ";

const char* const kBearingPileDoc =
    "\n        Create a pile.\n\n"
    "        :param name: name of the pile, max. 10 characters\n"
    "        :param x: x coordinate [m]\n"
    "        :param y: y coordinate [m]\n"
    "        :param pile_head_level: level of the pile head [m], relative to the reference level\n"
    "        :param surcharge: surcharge [kN/m2]\n"
    "        :param limit_state_str_geo: load in the limit state STR/GEO [kN]\n"
    "        :param serviceability_limit_state: load in the serviceability limit state [kN]\n"
    "        :raises ModelError: when the name exists already or is longer than 10 characters, or the model\n"
    "            holds 200 piles already\n        ";

const char* const kTensionPileDoc =
    "\n        Create a pile.\n\n"
    "        :param name: name of the pile, max. 10 characters\n"
    "        :param x: x coordinate [m]\n"
    "        :param y: y coordinate [m]\n"
    "        :param pile_head_level: level of the pile head [m], relative to the reference level\n"
    "        :param load_max_min: (maximum load [kN], minimum load [kN]) of an alternating load, None when\n"
    "            there is none\n"
    "        :raises ModelError: when the name exists already or is longer than 10 characters, or the model\n"
    "            holds 200 piles already\n        ";

// ------------------------------------------------------------------ _Model

// gef_data.<name> when the record has it, else a new empty list
py::object optional_sequence(py::handle gef, const char* name) {
    PyObject* v = PyObject_GetAttrString(gef.ptr(), name);
    if (v) return py::reinterpret_steal<py::object>(v);
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
    PyErr_Clear();
    return py::list();
}

py::object cpt_from_gef_data(Call& c) {
    py::handle gef = c[0], manual = c[1];
    py::object fs_data = optional_sequence(gef, "fs");
    py::object rf_data = optional_sequence(gef, "Rf");
    py::object elevation = gef.attr("elevation");
    py::object qc = gef.attr("qc");

    py::int_ thousand(1000), hundred(100);
    py::float_ unknown(987000000.0);
    py::list measurements;
    py::object levels = py::reinterpret_steal<py::object>(PyObject_GetIter(elevation.ptr()));
    if (!levels) throw py::error_already_set();
    py::object qcs = py::reinterpret_steal<py::object>(PyObject_GetIter(qc.ptr()));
    if (!qcs) throw py::error_already_set();
    for (Py_ssize_t i = 0;; ++i) {
        PyObject* e = PyIter_Next(levels.ptr());
        if (!e) {
            if (PyErr_Occurred()) throw py::error_already_set();
            break;
        }
        py::object level_mm = py::reinterpret_steal<py::object>(e);
        PyObject* q = PyIter_Next(qcs.ptr());
        if (!q) {
            if (PyErr_Occurred()) throw py::error_already_set();
            break;
        }
        py::object qc_value = py::reinterpret_steal<py::object>(q);

        PyObject* level = PyNumber_TrueDivide(level_mm.ptr(), thousand.ptr());
        if (!level) throw py::error_already_set();
        py::list row;
        row.append(py::reinterpret_steal<py::object>(level));
        row.append(qc_value);
        bool has_none = qc_value.is_none();
        if (rt::truthy(fs_data)) {
            py::object fs = get_item(fs_data, i);
            has_none = has_none || fs.is_none();
            row.append(fs);
        }
        if (rt::truthy(rf_data)) {
            row.append(unknown);
            py::object rf = get_item(rf_data, i);
            if (rf.is_none()) {
                has_none = true;
                row.append(py::none());
            } else {
                PyObject* pct = PyNumber_Multiply(rf.ptr(), hundred.ptr());
                if (!pct) throw py::error_already_set();
                row.append(py::reinterpret_steal<py::object>(pct));
            }
        }
        // the level of a row cannot be None here: a None level fails the division above
        if (!has_none) measurements.append(row);
    }

    // A given ground level counts whenever it is not None (0.0 is the reference level itself).
    py::object ground_level;
    if (!manual.is_none()) {
        ground_level = py::reinterpret_borrow<py::object>(manual);
    } else {
        py::object recorded = gef.attr("ground_level_wrt_reference");
        if (!rt::isinstance(recorded, py::make_tuple(rt::builtin("int"), rt::builtin("float"))))
            model_error(c, py::str("Could not read ground level from cpt. Please provide a manual ground level."));
        PyObject* g = PyNumber_TrueDivide(gef.attr("ground_level_wrt_reference").ptr(), thousand.ptr());
        if (!g) throw py::error_already_set();
        ground_level = py::reinterpret_steal<py::object>(g);
    }

    py::dict kwargs;
    kwargs["imported"] = py::bool_(true);
    auto copy_if_true = [&](const char* attribute, const char* keyword) {
        py::object v = rt::getattr_or_none(gef, attribute);
        if (rt::truthy(v)) kwargs[keyword] = v;
    };
    copy_if_true("project_name", "project_name");
    copy_if_true("project_id", "project_id");
    copy_if_true("client", "client_name");
    py::object xy = rt::getattr_or_none(gef, "x_y_coordinates");
    if (rt::truthy(xy)) {
        kwargs["x"] = get_item(xy, 0);
        kwargs["y"] = get_item(xy, 1);
    }
    copy_if_true("excavation_depth", "excavation_depth");
    copy_if_true("gef_version_number", "gef_version");
    py::object file_date = rt::getattr_or_none(gef, "gef_file_date");
    if (rt::truthy(file_date)) {
        try {
            kwargs["file_date"] = c.global("datetime").attr("strptime")(file_date, "%Y-%m-%d");
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_ValueError)) throw;
        }
    }

    py::object name = gef.attr("name");
    py::tuple args = py::make_tuple(measurements, ground_level, c[2], c[3]);
    py::object cpt = call(c.global("_CPT"), args, kwargs);
    return py::make_tuple(name, cpt);
}

py::object generate_input_file(Call& c) {
    py::handle self = c[0];
    self.attr("_validate")();
    py::object input_dict = self.attr("_generate_input")(c[1]);
    py::object api = c.global("API")();
    // the text of json.dumps(input_dict), written natively; it is ASCII, so its UTF-8 bytes are a copy
    py::str text = json_dumps(input_dict);
    PyObject* encoded = PyUnicode_AsUTF8String(text.ptr());
    if (!encoded) throw py::error_already_set();
    py::object data = py::reinterpret_steal<py::object>(encoded);
    text = py::str();
    py::object stream = c.global("BytesIO")(data);
    py::object input_url = api.attr("_upload_temporary_file")(stream);
    auto urls = rt::unpack(api.attr("_generate_temporary_file_urls")(), 3);
    py::dict body;
    body["input_url"] = input_url;
    body["upload_url"] = urls[0];
    body["upload_data"] = urls[1];
    try {
        c.global("_post_on_addon_endpoint")("fillpaloratemplate/v2/jobs/", body, py::arg("timeout") = 60);
    } catch (py::error_already_set& e) {
        if (!rt::matches(e, c.global("InternalError"))) throw;
        rt::raise_from(rt::builtin("Exception"),
                       py::str("Input file could not be generated, please check your model"), e.value());
    }
    py::object file = c.global("File").attr("from_url")(urls[2]);
    if (rt::truthy(c[2])) return file;
    return c.global("BytesIO")(file.attr("getvalue_binary")());
}

void define_model(const rt::Module& m) {
    rt::ClassBuilder b(m, "_Model", py::tuple(), m.get("ABCMeta"));
    b.attr("_SOIL_VERSION", py::int_(1003));
    b.attr("_PALORA_VERSION", py::int_(1011));

    b.method(Fn("__init__")
                 .arg("self")
                 .arg("construction_sequence", "ConstructionSequence")
                 .arg("calculation_options", "_CalculationOptions")
                 .arg("excavation_level", "float")
                 .arg("reduction_cone_resistance", "float", py::none())
                 .kwonly("create_default_materials", "bool", py::bool_(true))
                 .impl([](Call& c) {
                     py::handle self = c[0];
                     self.attr("_construction_sequence") = c[1];
                     self.attr("_calculation_options") = c[2];
                     self.attr("_excavation_level") = c[3];
                     self.attr("_reduction_cone_resistance") = c[4];
                     self.attr("_materials") = py::dict();
                     self.attr("_profiles") = py::dict();
                     self.attr("_pile_types") = py::dict();
                     self.attr("_piles") = py::dict();
                     if (rt::truthy(c[5])) self.attr("_create_default_materials")();
                     return py::none();
                 }));

    struct Table {
        const char* name;
        const char* annotation;
        const char* doc;
        const char* serializer;
    };
    const Table tables[] = {
        {"materials", "Dict[str, Dict[str, Any]]", " Lists all materials currently in de model. ",
         "_serialize_materials"},
        {"profiles", "List[Dict[str, Any]]", " Lists all profiles currently in de model. ", "_serialize_profiles"},
        {"pile_types", "List[Dict[str, Any]]", " Lists all pile types currently in de model. ",
         "_serialize_pile_types"},
        {"piles", "List[Dict[str, Any]]", " Lists all piles currently in de model. ", "_serialize_piles"},
    };
    for (const Table& t : tables) {
        const char* serializer = t.serializer;
        b.property(Fn(t.name).arg("self").returns(t.annotation).doc(t.doc).impl(
            [serializer](Call& c) { return c[0].attr(serializer)(); }));
    }

    b.abstract_property(Fn("_default_materials").arg("self").returns("List[tuple]").impl([](Call&) {
        return py::none();
    }));

    b.property(Fn("_cone_resistance_reduction_type")
                   .arg("self")
                   .returns("_ReductionConeResistance")
                   .impl([](Call& c) -> py::object {
                       py::object value = c[0].attr("_reduction_cone_resistance");
                       py::object kinds = c.global("_ReductionConeResistance");
                       if (value.is_none()) return kinds.attr("SAFE");
                       py::tuple numbers = py::make_tuple(rt::builtin("float"), rt::builtin("int"));
                       if (rt::isinstance(value, numbers)) return kinds.attr("BEGEMANN");
                       return kinds.attr("MANUAL");
                   }));

    b.method(Fn("generate_input_file")
                 .arg("self")
                 .arg("metadata", "Metadata", py::none())
                 .kwonly("as_file", "bool", py::bool_(false))
                 .returns("Union[File, BytesIO]")
                 .doc(kGenerateDoc)
                 .impl(generate_input_file));

    b.method(Fn("_generate_input")
                 .arg("self")
                 .arg("metadata", "Metadata", py::none())
                 .returns("Dict[str, Any]")
                 .impl([](Call& c) -> py::object {
                     py::object metadata = rt::truthy(c[1]) ? c.arg(1) : c.global("Metadata")();
                     py::object model = c[0].attr("_serialize")();
                     py::dict document;
                     merge_mapping(document, model);
                     document["metadata"] = metadata.attr("_serialize")();
                     return document;
                 }));

    b.method(Fn("_validate").arg("self").returns("None").impl([](Call& c) {
        py::handle self = c[0];
        if (!rt::truthy(self.attr("_profiles")))
            model_error(c, py::str("Invalid model: create or import at least 1 profile."));
        if (!rt::truthy(self.attr("_pile_types")))
            model_error(c, py::str("Invalid model: create at least 1 pile type."));
        if (!rt::truthy(self.attr("_piles"))) model_error(c, py::str("Invalid model: create at least 1 pile."));
        return py::none();
    }));

    b.method(Fn("_create_material")
                 .arg("self")
                 .arg("name", "str")
                 .arg("material", "_Material")
                 .returns("None")
                 .impl([](Call& c) {
                     py::object materials = c[0].attr("_materials");
                     if (contains(materials, c[1]))
                         model_error(c, rt::f("Material with name '{}' already exists", c[1]));
                     if (length(c[1]) > 25) model_error(c, py::str("Name of material can be max. 25 characters long"));
                     set_item(materials, c[1], c[2]);
                     return py::none();
                 }));

    b.method(Fn("_create_default_materials").arg("self").returns("None").impl([](Call& c) {
        py::handle self = c[0];
        py::object rows = self.attr("_default_materials");
        for (py::handle row : rows) {
            auto v = rt::unpack(row, 11);
            py::object material =
                c.global("_Material")(v[1], v[2], v[3], py::arg("phi") = v[4], py::arg("cohesion") = v[5],
                                      py::arg("e0") = v[9], py::arg("cu") = v[6], py::arg("cc") = v[7],
                                      py::arg("ca") = v[8], py::arg("color") = v[10]);
            self.attr("_create_material")(v[0], material);
        }
        return py::none();
    }));

    b.method(Fn("_create_profile")
                 .arg("self")
                 .arg("name", "str")
                 .arg("profile", "_Profile")
                 .returns("None")
                 .impl([](Call& c) {
                     py::handle self = c[0], name = c[1], profile = c[2];
                     py::object profiles = self.attr("_profiles");
                     if (length(profiles) >= 350)
                         model_error(c, rt::f("Maximum number of profiles is 350 (currently: {})", length(profiles)));
                     if (contains(profiles, name))
                         model_error(c, rt::f("Profile with name '{}' already exists", name));
                     Py_ssize_t i = 1;
                     for (py::handle layer : profile.attr("layers")) {
                         py::object material = layer.attr("_material");
                         if (!contains(self.attr("_materials"), material))
                             model_error(c, rt::f("Material with name '{}' does not exist (layer {}).", material, i));
                         ++i;
                     }
                     set_item(profiles, name, profile);
                     return py::none();
                 }));

    b.staticmethod(Fn("_cpt_from_gef_data")
                       .arg("gef_data", "'GEFData'")
                       .arg("manual_ground_level", "float", py::none())
                       .kwonly("cpt_rule", "CPTRule", m.get("CPTRule").attr("NEN"))
                       .kwonly("min_layer_thickness", "float", py::float_(0.1))
                       .returns("Tuple[str, _CPT]")
                       .impl(cpt_from_gef_data));

    b.method(Fn("_create_pile_type")
                 .arg("self")
                 .arg("name", "str")
                 .arg("pile_type", "_PileType")
                 .returns("None")
                 .impl([](Call& c) {
                     py::object pile_types = c[0].attr("_pile_types");
                     if (contains(pile_types, c[1]))
                         model_error(c, rt::f("Pile type with name '{}' already exists", c[1]));
                     set_item(pile_types, c[1], c[2]);
                     return py::none();
                 }));

    b.method(Fn("_create_pile")
                 .arg("self")
                 .arg("name", "str")
                 .arg("pile", "_Pile")
                 .returns("None")
                 .impl([](Call& c) {
                     py::object piles = c[0].attr("_piles");
                     if (contains(piles, c[1])) model_error(c, rt::f("Pile with name '{}' already exists", c[1]));
                     if (length(c[1]) > 10) model_error(c, py::str("Name of pile can be max. 10 characters long"));
                     if (length(piles) > 199) model_error(c, py::str("Maximum number of piles reached (200)"));
                     set_item(piles, c[1], c[2]);
                     return py::none();
                 }));

    b.abstract_method(Fn("_serialize").arg("self").returns("Dict[str, Any]").impl([](Call& c) -> py::object {
        py::handle self = c[0];
        py::dict d;
        d["construction_sequence"] = self.attr("_construction_sequence").attr("value");
        d["calculation_options"] = self.attr("_calculation_options").attr("_serialize")();
        d["excavation_level"] = self.attr("_excavation_level");
        d["cone_resistance_reduction_type"] = self.attr("_cone_resistance_reduction_type").attr("value");
        py::object reduction = self.attr("_reduction_cone_resistance");
        d["reduction_cone_resistance"] = reduction.is_none() ? py::object(py::int_(0)) : reduction;
        PyObject* names = PySequence_List(self.attr("_materials").ptr());
        if (!names) throw py::error_already_set();
        py::object soil_names = py::reinterpret_steal<py::object>(names);
        if (PyList_Sort(names) < 0) throw py::error_already_set();
        d["soil_names"] = soil_names;
        d["soils"] = self.attr("_serialize_materials")();
        d["profiles"] = self.attr("_serialize_profiles")();
        d["pile_types"] = self.attr("_serialize_pile_types")();
        d["piles"] = self.attr("_serialize_piles")();
        return d;
    }));

    b.method(Fn("_serialize_materials").arg("self").returns("Dict[str, Dict[str, Any]]").impl([](Call& c) {
        py::dict out;
        for_items(c[0].attr("_materials"),
                  [&](py::handle name, py::handle material) { out[name] = material.attr("serialize")(); });
        return out;
    }));
    struct Serializer {
        const char* name;
        const char* table;
    };
    const Serializer serializers[] = {
        {"_serialize_profiles", "_profiles"},
        {"_serialize_pile_types", "_pile_types"},
        {"_serialize_piles", "_piles"},
    };
    for (const Serializer& s : serializers) {
        const char* table = s.table;
        b.method(Fn(s.name).arg("self").returns("List[Dict[str, Any]]").impl([table](Call& c) {
            py::list out;
            for_items(c[0].attr(table),
                      [&](py::handle name, py::handle entity) { out.append(entity.attr("serialize")(name)); });
            return out;
        }));
    }
    b.build();
}

// ------------------------------------------------------------------ the two models

// Members both models share, in their order of definition.
py::object init_impl(Call& c) {
    c.super_().attr("__init__")(c[1], c[2], c[3], c[4], py::arg("create_default_materials") = c[5]);
    return py::none();
}

Fn init_fn(const char* options_annotation, const std::string& doc) {
    return Fn("__init__")
        .arg("self")
        .arg("construction_sequence", "ConstructionSequence")
        .arg("calculation_options", options_annotation)
        .arg("excavation_level", "float")
        .arg("reduction_cone_resistance", "float", py::none())
        .kwonly("create_default_materials", "bool", py::bool_(true))
        .doc(doc.c_str())
        .impl(init_impl);
}

// measurements[0][0], then a list per row: the typed-in CPT.
py::object typed_in_cpt(Call& c, py::handle measurements, py::handle cpt_rule, py::handle min_layer_thickness) {
    py::object ground_level = get_item(get_item(measurements, 0), 0);
    py::list rows;
    for (py::handle row : measurements) {
        PyObject* r = PySequence_List(row.ptr());
        if (!r) throw py::error_already_set();
        rows.append(py::reinterpret_steal<py::object>(r));
    }
    return c.global("_CPT")(rows, ground_level, cpt_rule, min_layer_thickness, py::arg("imported") = false);
}

// cpt_name, _cpt = self._cpt_from_gef_data(...)
std::vector<py::object> imported_cpt(Call& c, py::handle cpt, py::handle manual_ground_level, py::handle cpt_rule,
                                     py::handle min_layer_thickness) {
    return rt::unpack(c[0].attr("_cpt_from_gef_data")(cpt, manual_ground_level, py::arg("cpt_rule") = cpt_rule,
                                                       py::arg("min_layer_thickness") = min_layer_thickness),
                      2);
}

py::handle profile_name(py::handle name, py::handle cpt_name) { return rt::truthy(name) ? name : cpt_name; }

Fn default_materials_fn(bool tension) {
    py::list constants = models::default_material_constants(tension);
    return Fn("_default_materials").arg("self").returns("List[tuple]").impl([constants](Call& c) -> py::object {
        return models::default_material_rows(constants, c.global("SoilType"), c.global("Color"));
    });
}

void define_bearing(const rt::Module& m, py::handle model_base) {
    std::string doc = init_doc("BearingPilesCalculationOptions");
    py::object nen = m.get("CPTRule").attr("NEN");

    rt::ClassBuilder b(m, "BearingPilesModel", py::make_tuple(model_base));
    b.method(init_fn("BearingPilesCalculationOptions", doc));

    b.method(Fn("create_material")
                 .arg("self")
                 .arg("name", "str")
                 .arg("soil_type", "SoilType")
                 .arg("gamma_unsat", "float")
                 .arg("gamma_sat", "float")
                 .arg("friction_angle", "float")
                 .arg("diameter_d50", "float", py::float_(0.2))
                 .arg("color", "Color", py::none())
                 .returns("None")
                 .doc(kBearingMaterialDoc)
                 .impl([](Call& c) {
                     py::object material = c.global("_Material")(c[2], c[3], c[4], c[7], py::arg("phi") = c[5],
                                                                 py::arg("diameter_d50") = c[6]);
                     c[0].attr("_create_material")(c[1], material);
                     return py::none();
                 }));

    std::string create_doc = create_profile_doc(kBearingZoneDoc), import_doc = import_profile_doc(kBearingZoneDoc);
    // keyword arguments of _Profile after the five positional ones
    static const char* const zone[] = {"pile_tip_level", "overconsolidation_ratio", "top_positive_skin_friction",
                                       "bottom_negative_skin_friction", "expected_ground_level_settlement"};
    auto profile = [](Call& c, py::handle cpt, py::handle layers, py::handle x, py::handle y, py::handle phreatic,
                      std::size_t first_zone) {
        py::dict kw;
        for (std::size_t k = 0; k < 5; ++k) kw[zone[k]] = c[first_zone + k];
        return call(c.global("_Profile"), py::make_tuple(cpt, layers, x, y, phreatic), kw);
    };

    b.method(Fn("create_profile")
                 .arg("self")
                 .arg("name", "str")
                 .arg("layers", "List[ProfileLayer]")
                 .arg("x", "float")
                 .arg("y", "float")
                 .arg("measurements", "List[Tuple[float, float]]")
                 .arg("phreatic_level", "float")
                 .arg("pile_tip_level", "float")
                 .arg("overconsolidation_ratio", "float")
                 .arg("top_positive_skin_friction", "float")
                 .arg("bottom_negative_skin_friction", "float")
                 .arg("expected_ground_level_settlement", "float")
                 .kwonly("cpt_rule", "CPTRule", nen)
                 .kwonly("min_layer_thickness", "float", py::float_(0.1))
                 .returns("None")
                 .doc(create_doc.c_str())
                 .impl([profile](Call& c) {
                     py::object cpt = typed_in_cpt(c, c[5], c[12], c[13]);
                     py::object p = profile(c, cpt, c[2], c[3], c[4], c[6], 7);
                     c[0].attr("_create_profile")(c[1], p);
                     return py::none();
                 }));

    b.method(Fn("import_profile")
                 .arg("self")
                 .arg("cpt", "'GEFData'")
                 .arg("layers", "List[ProfileLayer]")
                 .arg("x", "float")
                 .arg("y", "float")
                 .arg("phreatic_level", "float")
                 .arg("pile_tip_level", "float")
                 .arg("overconsolidation_ratio", "float")
                 .arg("top_positive_skin_friction", "float")
                 .arg("bottom_negative_skin_friction", "float")
                 .arg("expected_ground_level_settlement", "float")
                 .arg("name", "str", py::none())
                 .arg("manual_ground_level", "float", py::none())
                 .kwonly("cpt_rule", "CPTRule", nen)
                 .kwonly("min_layer_thickness", "float", py::float_(0.1))
                 .returns("None")
                 .doc(import_doc.c_str())
                 .impl([profile](Call& c) {
                     auto imported = imported_cpt(c, c[1], c[12], c[13], c[14]);
                     py::object p = profile(c, imported[1], c[2], c[3], c[4], c[5], 6);
                     c[0].attr("_create_profile")(profile_name(c[11], imported[0]), p);
                     return py::none();
                 }));

    b.method(Fn("_create_pile_type")
                 .arg("self")
                 .arg("name", "str")
                 .arg("pile_type", "_PileType")
                 .returns("None")
                 .impl([](Call& c) {
                     py::handle self = c[0];
                     py::object main_type = self.attr("_calculation_options").attr("_main_calculation_type");
                     py::object verification = c.global("_MainCalculationType").attr("VERIFICATION");
                     int eq = PyObject_RichCompareBool(main_type.ptr(), verification.ptr(), Py_EQ);
                     if (eq < 0) throw py::error_already_set();
                     if (eq && rt::truthy(self.attr("_pile_types")))
                         model_error(c, py::str("Cannot create more than 1 pile type in combination with calculation "
                                                "of type 'Verification'"));
                     c.super_().attr("_create_pile_type")(c[1], c[2]);
                     return py::none();
                 }));

    b.method(Fn("create_pile_type")
                 .arg("self")
                 .arg("name", "str")
                 .arg("shape", "_PileShape")
                 .arg("pile_type", "PileType")
                 .arg("slip_layer", "PileSlipLayer")
                 .arg("type_sand_gravel", "PileType", py::none())
                 .arg("type_clay_loam_peat", "PileTypeClayLoamPeat", py::none())
                 .arg("type_p", "PileType", py::none())
                 .arg("load_settlement_curve", "PileLoadSettlementCurve", py::none())
                 .arg("material", "PileMaterial", py::none())
                 .arg("factor_sand_gravel", "float", py::none())
                 .arg("factor_clay_loam_peat", "float", py::none())
                 .arg("factor_pile_class", "float", py::none())
                 .arg("e_modulus", "float", py::none())
                 .arg("slip_layer_adhesion", "float", py::none())
                 .kwonly("use_pre_2016", "bool", py::bool_(false))
                 .kwonly("as_prefab", "bool", py::bool_(false))
                 .kwonly("qciii_reduction", "float", py::none())
                 .kwonly("overrule_tip_section_factor", "float", py::none())
                 .kwonly("overrule_tip_shape_factor", "float", py::none())
                 .returns("None")
                 .doc(kBearingPileTypeDoc)
                 .impl([](Call& c) {
                     // pile_type ... overrule_tip_shape_factor, in the configuration's parameter order
                     py::tuple args(17);
                     for (std::size_t k = 0; k < 17; ++k) args[k] = c[3 + k];
                     py::object config = call(c.global("_BearingPileTypeConfig"), args, py::dict());
                     py::object pile_type = c.global("_PileType")(c[2], config);
                     c[0].attr("_create_pile_type")(c[1], pile_type);
                     return py::none();
                 }));

    b.method(Fn("create_pile")
                 .arg("self")
                 .arg("name", "str")
                 .arg("x", "float")
                 .arg("y", "float")
                 .arg("pile_head_level", "float")
                 .arg("surcharge", "float")
                 .arg("limit_state_str_geo", "float")
                 .arg("serviceability_limit_state", "float")
                 .returns("None")
                 .doc(kBearingPileDoc)
                 .impl([](Call& c) {
                     py::object pile = c.global("_Pile")(c[2], c[3], py::arg("pile_head_level") = c[4],
                                                         py::arg("surcharge") = c[5],
                                                         py::arg("limit_state_str_geo") = c[6],
                                                         py::arg("serviceability_limit_state") = c[7]);
                     c[0].attr("_create_pile")(c[1], pile);
                     return py::none();
                 }));

    b.property(default_materials_fn(false));
    b.method(Fn("_serialize").arg("self").returns("Dict[str, Any]").impl([](Call& c) {
        return serialize_with_type(c, 0);
    }));
    b.build();
}

void define_tension(const rt::Module& m, py::handle model_base) {
    std::string doc = init_doc("TensionPilesCalculationOptions");
    py::object nen = m.get("CPTRule").attr("NEN");

    rt::ClassBuilder b(m, "TensionPilesModel", py::make_tuple(model_base));
    b.method(init_fn("TensionPilesCalculationOptions", doc));

    b.method(Fn("create_material")
                 .arg("self")
                 .arg("name", "str")
                 .arg("soil_type", "SoilType")
                 .arg("gamma_unsat", "float")
                 .arg("gamma_sat", "float")
                 .arg("friction_angle", "float")
                 .arg("diameter_d50", "float", py::float_(0.2))
                 .arg("max_cone_resist_type", "MaxConeResistType", m.get("MaxConeResistType").attr("STANDARD"))
                 .arg("max_cone_resist", "float", py::float_(0.0))
                 .arg("apply_tension", "bool", py::bool_(true))
                 .arg("min_void_ratio", "float", py::float_(0.4))
                 .arg("max_void_ratio", "float", py::float_(0.8))
                 .arg("color", "Color", py::none())
                 .returns("None")
                 .doc(kTensionMaterialDoc)
                 .impl([](Call& c) {
                     py::object material = c.global("_Material")(
                         c[2], c[3], c[4], c[12], py::arg("phi") = c[5], py::arg("diameter_d50") = c[6],
                         py::arg("max_cone_resist_type") = c[7], py::arg("max_cone_resist") = c[8],
                         py::arg("min_void_ratio") = c[10], py::arg("max_void_ratio") = c[11],
                         py::arg("use_tension") = c[9]);
                     c[0].attr("_create_material")(c[1], material);
                     return py::none();
                 }));

    std::string create_doc = create_profile_doc(kTensionZoneDoc), import_doc = import_profile_doc(kTensionZoneDoc);
    auto profile = [](Call& c, py::handle cpt, py::handle layers, py::handle x, py::handle y, py::handle phreatic,
                      py::handle pile_tip_level, py::handle top_tension_zone) {
        return c.global("_Profile")(cpt, layers, x, y, phreatic, py::arg("pile_tip_level") = pile_tip_level,
                                    py::arg("top_tension_zone") = top_tension_zone);
    };

    b.method(Fn("create_profile")
                 .arg("self")
                 .arg("name", "str")
                 .arg("layers", "List[ProfileLayer]")
                 .arg("x", "float")
                 .arg("y", "float")
                 .arg("measurements", "List[Tuple[float, float]]")
                 .arg("phreatic_level", "float")
                 .arg("pile_tip_level", "float")
                 .arg("top_tension_zone", "float")
                 .kwonly("cpt_rule", "CPTRule", nen)
                 .kwonly("min_layer_thickness", "float", py::float_(0.1))
                 .returns("None")
                 .doc(create_doc.c_str())
                 .impl([profile](Call& c) {
                     py::object cpt = typed_in_cpt(c, c[5], c[9], c[10]);
                     py::object p = profile(c, cpt, c[2], c[3], c[4], c[6], c[7], c[8]);
                     c[0].attr("_create_profile")(c[1], p);
                     return py::none();
                 }));

    b.method(Fn("import_profile")
                 .arg("self")
                 .arg("cpt", "'GEFData'")
                 .arg("layers", "List[ProfileLayer]")
                 .arg("x", "float")
                 .arg("y", "float")
                 .arg("phreatic_level", "float")
                 .arg("pile_tip_level", "float")
                 .arg("top_tension_zone", "float")
                 .arg("name", "str", py::none())
                 .arg("manual_ground_level", "float", py::none())
                 .kwonly("cpt_rule", "CPTRule", nen)
                 .kwonly("min_layer_thickness", "float", py::float_(0.1))
                 .returns("None")
                 .doc(import_doc.c_str())
                 .impl([profile](Call& c) {
                     auto imported = imported_cpt(c, c[1], c[9], c[10], c[11]);
                     py::object p = profile(c, imported[1], c[2], c[3], c[4], c[5], c[6], c[7]);
                     c[0].attr("_create_profile")(profile_name(c[8], imported[0]), p);
                     return py::none();
                 }));

    b.method(Fn("create_pile_type")
                 .arg("self")
                 .arg("name", "str")
                 .arg("shape", "_PileShape")
                 .arg("type_sand_gravel", "PileType")
                 .arg("type_clay_loam_peat", "PileTypeClayLoamPeat")
                 .arg("material", "PileMaterial")
                 .arg("factor_sand_gravel", "float", py::none())
                 .arg("factor_clay_loam_peat", "float", py::none())
                 .arg("unit_weight_material", "float", py::none())
                 .returns("None")
                 .doc(kTensionPileTypeDoc)
                 .impl([](Call& c) {
                     py::object config =
                         c.global("_TensionPileTypeConfig")(c[3], c[4], c[5], c[6], c[7], c[8]);
                     py::object pile_type = c.global("_PileType")(c[2], config);
                     c[0].attr("_create_pile_type")(c[1], pile_type);
                     return py::none();
                 }));

    b.method(Fn("create_pile")
                 .arg("self")
                 .arg("name", "str")
                 .arg("x", "float")
                 .arg("y", "float")
                 .arg("pile_head_level", "float")
                 .arg("load_max_min", "Tuple[float, float]", py::none())
                 .returns("None")
                 .doc(kTensionPileDoc)
                 .impl([](Call& c) {
                     py::object pile = c.global("_Pile")(c[2], c[3], py::arg("pile_head_level") = c[4],
                                                         py::arg("load_max_min") = c[5]);
                     c[0].attr("_create_pile")(c[1], pile);
                     return py::none();
                 }));

    b.property(default_materials_fn(true));
    b.method(Fn("_serialize").arg("self").returns("Dict[str, Any]").impl([](Call& c) {
        return serialize_with_type(c, 1);
    }));
    b.build();
}

}  // namespace

void define_models(const rt::Module& m) {
    define_model(m);
    py::object base = m.get("_Model");
    define_bearing(m, base);
    define_tension(m, base);
}

}  // namespace palora
