// The pile models: _Model, BearingPilesModel and TensionPilesModel.
#include "docs.hpp"
#include "json_text.hpp"
#include "models.hpp"
#include "palora.hpp"

namespace palora {

namespace {

using rt::Call;
using rt::Fn;

// ------------------------------------------------------------------ helpers

Py_ssize_t length(py::handle o) {
    // PyObject_Size reports failure as -1 with a Python exception pending; it is rethrown here so
    // that no caller compares a negative length with a limit.
    Py_ssize_t n = PyObject_Size(o.ptr());
    if (n < 0) throw py::error_already_set();
    return n;
}

// Goes through the item protocol, so an existing key is silently replaced. The _create_* methods
// therefore test for a duplicate name before they call this.
void set_item(py::handle mapping, py::handle key, py::handle value) {
    if (PyObject_SetItem(mapping.ptr(), key.ptr(), value.ptr()) < 0) throw py::error_already_set();
}

// The index becomes a Python int and goes through __getitem__, so lists, tuples and other
// indexable records work alike. An index past the end of a list or tuple raises IndexError.
py::object get_item(py::handle o, Py_ssize_t i) {
    py::int_ key(i);
    return rt::steal(PyObject_GetItem(o.ptr(), key.ptr()));
}

// Calls fn(key, value) for each item of `mapping.items()`, as a for loop would.
template <typename F>
void for_items(py::handle mapping, F&& fn) {
    // The items view is live: if fn added or removed keys of a dict being walked, Python would
    // raise RuntimeError on the next step. The callers here only read the store and fill a
    // separate result.
    py::object items = mapping.attr("items")();
    for (py::handle item : items) {
        auto kv = rt::unpack(item, 2);
        fn(kv[0], kv[1]);
    }
}

// {**source} into target: a mapping is required.
void merge_mapping(py::dict& target, py::handle source) {
    // PyDict_Update on an object without keys() would fail with AttributeError, while Python's **
    // raises TypeError. Testing first keeps the Python behaviour.
    if (!PyDict_Check(source.ptr()) && !PyObject_HasAttrString(source.ptr(), "keys"))
        rt::type_error(std::string("argument after ** must be a mapping, not ") + Py_TYPE(source.ptr())->tp_name);
    // On a key found in both, the value from source wins but the key keeps its earlier position in
    // target.
    if (PyDict_Update(target.ptr(), source.ptr()) < 0) throw py::error_already_set();
}

// {"model_type": n, **super()._serialize()}
py::object serialize_with_type(Call& c, int model_type) {
    // Dicts keep insertion order and the JSON text follows it, so model_type has to go in before
    // the base document is merged for it to be the first key.
    py::dict d;
    d["model_type"] = py::int_(model_type);
    // The call goes through super: the variant classes define _serialize with this helper, so
    // calling it on self would recurse without end.
    py::object base = c.super_().attr("_serialize")();
    merge_mapping(d, base);
    return d;
}

// ------------------------------------------------------------------ _Model

// gef_data.<name> when the record has it, else a new empty list
py::object optional_sequence(py::handle gef, const char* name) {
    // Only AttributeError counts as "not there"; another error raised while reading the attribute
    // is passed on. The pending error must be cleared before returning, or a later Python call
    // would trip over it. An attribute that exists but is None is returned as None, which the
    // caller's truth test treats like an empty list.
    PyObject* v = PyObject_GetAttrString(gef.ptr(), name);
    if (v) return py::reinterpret_steal<py::object>(v);
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
    PyErr_Clear();
    return py::list();
}

// Turns a GEF record into the pair (name, _CPT). Each row is [level / 1000, qc], then fs if the
// record has fs data, then the constant `unknown` and Rf * 100 if it has Rf data. With elevation
// 1500, qc 10, fs 0.1 and Rf 0.02 the row is [1.5, 10, 0.1, 987000000.0, 2.0]. A row with None in
// one of its measured values is dropped whole.
py::object cpt_from_gef_data(Call& c) {
    py::handle gef = c["gef_data"], manual = c["manual_ground_level"];
    py::object fs_data = optional_sequence(gef, "fs");
    py::object rf_data = optional_sequence(gef, "Rf");
    py::object elevation = gef.attr("elevation");
    py::object qc = gef.attr("qc");

    py::int_ thousand(1000), hundred(100);
    py::float_ unknown(987000000.0);
    py::list measurements;
    // The two iterators advance together as zip would: the level is drawn first and the loop ends
    // at the shorter input, so surplus levels or qc values are ignored.
    py::object levels = rt::steal(PyObject_GetIter(elevation.ptr()));
    py::object qcs = rt::steal(PyObject_GetIter(qc.ptr()));
    for (Py_ssize_t i = 0;; ++i) {
        PyObject* e = PyIter_Next(levels.ptr());
        if (!e) {
            // PyIter_Next returns null both at the end and on an error; only the pending exception
            // tells them apart. Without this test a failing iterator would look like a short but
            // complete CPT.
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

        // True division gives a float for an int level too: 1500 becomes 1.5, and 1505 becomes
        // 1.505.
        py::object level = rt::steal(PyNumber_TrueDivide(level_mm.ptr(), thousand.ptr()));
        py::list row;
        row.append(level);
        row.append(qc_value);
        bool has_none = qc_value.is_none();
        // fs is looked up by the row's index, not iterated, so a non-empty fs list shorter than
        // the paired levels raises IndexError instead of ending the loop. The test gives the same
        // answer for every row, which keeps the rows of one CPT equally wide. The index i counts
        // dropped rows as well, so the columns stay aligned.
        if (rt::truthy(fs_data)) {
            py::object fs = get_item(fs_data, i);
            has_none = has_none || fs.is_none();
            row.append(fs);
        }
        if (rt::truthy(rf_data)) {
            row.append(unknown);
            py::object rf = get_item(rf_data, i);
            // None cannot be multiplied by 100 and would raise TypeError, so it is handled apart.
            // The flag then keeps the row out of the measurements.
            if (rf.is_none()) {
                has_none = true;
                row.append(py::none());
            } else {
                row.append(rt::steal(PyNumber_Multiply(rf.ptr(), hundred.ptr())));
            }
        }
        // the level of a row cannot be None here: a None level fails the division above
        if (!has_none) measurements.append(row);
    }

    // A given ground level counts whenever it is not None (0.0 is the reference level itself).
    py::object ground_level;
    // A manual level is used as given, while the recorded one is divided by 1000: manual 2.5 and
    // recorded 2500 both give 2.5.
    if (!manual.is_none()) {
        ground_level = py::reinterpret_borrow<py::object>(manual);
    } else {
        py::object recorded = gef.attr("ground_level_wrt_reference");
        // A recorded level that is None or text ends in a ModelError that tells the user what to
        // supply, rather than in a TypeError from the division below.
        if (!rt::isinstance(recorded, py::make_tuple(c.global("int"), c.global("float"))))
            c.raise("ModelError",
                    py::str("Could not read ground level from cpt. Please provide a manual ground level."));
        ground_level = rt::steal(PyNumber_TrueDivide(gef.attr("ground_level_wrt_reference").ptr(), thousand.ptr()));
    }

    // The imported flag is true here and false in typed_in_cpt, which is how a _CPT is told where
    // its rows came from.
    py::dict kwargs;
    kwargs["imported"] = py::bool_(true);
    // A missing or falsy attribute (None, an empty string, 0) is not passed at all, so _CPT falls
    // back on its own handling of an absent keyword. The two names differ for client and
    // gef_version_number.
    auto copy_if_true = [&](const char* attribute, const char* keyword) {
        py::object v = rt::getattr_or_none(gef, attribute);
        if (rt::truthy(v)) kwargs[keyword] = v;
    };
    copy_if_true("project_name", "project_name");
    copy_if_true("project_id", "project_id");
    copy_if_true("client", "client_name");
    py::object xy = rt::getattr_or_none(gef, "x_y_coordinates");
    // x and y are passed together or not at all. Items after the first two are ignored.
    if (rt::truthy(xy)) {
        kwargs["x"] = get_item(xy, 0);
        kwargs["y"] = get_item(xy, 1);
    }
    copy_if_true("excavation_depth", "excavation_depth");
    copy_if_true("gef_version_number", "gef_version");
    py::object file_date = rt::getattr_or_none(gef, "gef_file_date");
    // A date that does not fit the format, such as month 13, raises ValueError and is simply left
    // out, so a badly dated record can still be imported. Other errors, such as a TypeError for a
    // value that is not text, are rethrown.
    if (rt::truthy(file_date)) {
        rt::try_except([&] { kwargs["file_date"] = c.global("datetime").attr("strptime")(file_date, "%Y-%m-%d"); },
                       [&](const py::error_already_set& e) {
                           if (!rt::matches(e, c.global("ValueError"))) throw;
                       });
    }

    py::object name = gef.attr("name");
    py::tuple args = py::make_tuple(measurements, ground_level, c["cpt_rule"], c["min_layer_thickness"]);
    py::object cpt = rt::call(c.global("_CPT"), args, kwargs);
    return py::make_tuple(name, cpt);
}

// Validation comes first, so an incomplete model is refused before anything is uploaded. The
// document is then uploaded as JSON, a job is posted that names the input and the place for its
// output, and the result is read from the third temporary URL.
py::object generate_input_file(Call& c) {
    py::handle self = c.self();
    self.attr("_validate")();
    py::object input_dict = self.attr("_generate_input")(c["metadata"]);
    py::object api = c.global("API")();
    // the text of json.dumps(input_dict), written natively; it is ASCII, so its UTF-8 bytes are a copy
    py::str text = json_dumps(input_dict);
    py::object data = rt::steal(PyUnicode_AsUTF8String(text.ptr()));
    // Drops this function's reference to the text, so that the str need not stay in memory beside
    // its byte copy during the upload and the wait for the job.
    text = py::str();
    py::object stream = c.global("BytesIO")(data);
    py::object input_url = api.attr("_upload_temporary_file")(stream);
    // The three values are used by position: the upload URL and its form data go into the job
    // body, and the last is the URL the finished file is read from.
    auto urls = rt::unpack(api.attr("_generate_temporary_file_urls")(), 3);
    py::dict body;
    body["input_url"] = input_url;
    body["upload_url"] = urls[0];
    body["upload_data"] = urls[1];
    // An InternalError from the endpoint becomes a plain Exception with a message for the user,
    // chained to the original as its cause. Other errors pass through unchanged. The file below is
    // fetched only once this call has returned without error.
    rt::try_except([&] { c.global("_post_on_addon_endpoint")("fillpaloratemplate/v2/jobs/", body, py::arg("timeout") = 60); },
                   [&](const py::error_already_set& e) {
                       if (!rt::matches(e, c.global("InternalError"))) throw;
                       rt::raise_from(c.global("Exception"),
                                      py::str("Input file could not be generated, please check your model"), e.value());
                   });
    py::object file = c.global("File").attr("from_url")(urls[2]);
    // With as_file the File object is handed back without reading its content here; otherwise the
    // whole content is read into memory and wrapped in a BytesIO.
    if (rt::truthy(c["as_file"])) return file;
    return c.global("BytesIO")(file.attr("getvalue_binary")());
}

// The constructor's signature, shared by _Model and both models.
Fn init_signature(const char* options_annotation) {
    // The annotation of calculation_options is the one thing that varies. A parameter added here
    // must also be stored by _Model's constructor and forwarded by the variants' constructor,
    // which passes the arguments on one by one.
    return Fn("__init__")
        .arg("self")
        .arg("construction_sequence", "ConstructionSequence")
        .arg("calculation_options", options_annotation)
        .arg("excavation_level", "float")
        .arg("reduction_cone_resistance", "float", py::none())
        .kwonly("create_default_materials", "bool", py::bool_(true));
}

// self.<method>(name, entity): the protected store operations take these two arguments.
Fn store_signature(const char* method, const char* entity, const char* entity_annotation) {
    // The entity string is also the key the implementation reads its argument by, so "pile" here
    // has to match c["pile"] in the body.
    return Fn(method).arg("self").arg("name", "str").arg(entity, entity_annotation).returns("None");
}

// Defines the shared base class. Its state is four dicts keyed by name, filled through the
// _create_* methods and read by the _serialize_* methods. ABCMeta together with the abstract
// _default_materials and _serialize keeps _Model itself from being instantiated. ABCMeta and
// CPTRule must already be in the module when this runs.
void define_model(const rt::Module& m) {
    rt::ClassBuilder b(m, "_Model", py::tuple(), m.get("ABCMeta"));
    b.attr("_SOIL_VERSION", py::int_(1003));
    b.attr("_PALORA_VERSION", py::int_(1011));

    b.method(init_signature("_CalculationOptions").impl([](Call& c) -> py::object {
        py::handle self = c.self();
        self.attr("_construction_sequence") = c["construction_sequence"];
        self.attr("_calculation_options") = c["calculation_options"];
        self.attr("_excavation_level") = c["excavation_level"];
        self.attr("_reduction_cone_resistance") = c["reduction_cone_resistance"];
        self.attr("_materials") = py::dict();
        self.attr("_profiles") = py::dict();
        self.attr("_pile_types") = py::dict();
        self.attr("_piles") = py::dict();
        // This has to come after the stores are set: it reads _default_materials from the subclass
        // and adds each row through _create_material, which looks in _materials.
        if (rt::truthy(c["create_default_materials"])) self.attr("_create_default_materials")();
        return py::none();
    }));

    // A public property and the method that computes it. Reading the property builds a new
    // container each time, so adding to or removing from the returned list or dict does not change
    // the model.
    struct Table {
        const char* name;
        const char* annotation;
        const char* doc;
        const char* serializer;
    };
    const Table tables[] = {
        {"materials", "Dict[str, Dict[str, Any]]", docs::kMaterials, "_serialize_materials"},
        {"profiles", "List[Dict[str, Any]]", docs::kProfiles, "_serialize_profiles"},
        {"pile_types", "List[Dict[str, Any]]", docs::kPileTypes, "_serialize_pile_types"},
        {"piles", "List[Dict[str, Any]]", docs::kPiles, "_serialize_piles"},
    };
    for (const Table& t : tables) {
        // The pointer is copied for the lambda because the table is a local array that is gone
        // when the property is read; the string literal it points to lives on.
        const char* serializer = t.serializer;
        b.property(Fn(t.name).arg("self").returns(t.annotation).doc(t.doc).impl(
            [serializer](Call& c) -> py::object { return c.self().attr(serializer)(); }));
    }

    // The body is a placeholder for the abstract property. A subclass must return rows of 11
    // values, in the order _create_default_materials unpacks them.
    b.abstract_property(Fn("_default_materials").arg("self").returns("List[tuple]").impl([](Call&) -> py::object {
        return py::none();
    }));

    b.property(Fn("_cone_resistance_reduction_type")
                   .arg("self")
                   .returns("_ReductionConeResistance")
                   .impl([](Call& c) -> py::object {
                       // The kind follows from the type of the setting: None gives SAFE, an int or
                       // float gives BEGEMANN, anything else gives MANUAL. The number 0 is
                       // therefore BEGEMANN, not SAFE, so the None test must not become a truth
                       // test.
                       py::object value = c.self().attr("_reduction_cone_resistance");
                       py::object kinds = c.global("_ReductionConeResistance");
                       if (value.is_none()) return kinds.attr("SAFE");
                       py::tuple numbers = py::make_tuple(c.global("float"), c.global("int"));
                       if (rt::isinstance(value, numbers)) return kinds.attr("BEGEMANN");
                       return kinds.attr("MANUAL");
                   }));

    b.method(Fn("generate_input_file")
                 .arg("self")
                 .arg("metadata", "Metadata", py::none())
                 .kwonly("as_file", "bool", py::bool_(false))
                 .returns("Union[File, BytesIO]")
                 .doc(docs::kGenerateInputFile)
                 .impl(generate_input_file));

    b.method(Fn("_generate_input")
                 .arg("self")
                 .arg("metadata", "Metadata", py::none())
                 .returns("Dict[str, Any]")
                 .impl([](Call& c) -> py::object {
                     // A falsy metadata argument, including the default None, is replaced by a new
                     // Metadata().
                     py::object metadata = rt::truthy(c["metadata"]) ? c.arg("metadata") : c.global("Metadata")();
                     py::object model = c.self().attr("_serialize")();
                     py::dict document;
                     // The model is copied into a new dict, so adding metadata leaves the dict
                     // returned by _serialize untouched. Metadata becomes the last key.
                     merge_mapping(document, model);
                     document["metadata"] = metadata.attr("_serialize")();
                     return document;
                 }));

    // Reports the first missing part in the order profiles, pile types, piles. There is no check
    // on materials here; the layers' materials are checked when a profile is created.
    b.method(Fn("_validate").arg("self").returns("None").impl([](Call& c) -> py::object {
        py::handle self = c.self();
        if (!rt::truthy(self.attr("_profiles")))
            c.raise("ModelError", py::str("Invalid model: create or import at least 1 profile."));
        if (!rt::truthy(self.attr("_pile_types")))
            c.raise("ModelError", py::str("Invalid model: create at least 1 pile type."));
        if (!rt::truthy(self.attr("_piles"))) c.raise("ModelError", py::str("Invalid model: create at least 1 pile."));
        return py::none();
    }));

    // Both checks run before the store is touched, so a refused material leaves the model as it
    // was. A name of 25 characters passes and one of 26 is refused.
    b.method(store_signature("_create_material", "material", "_Material").impl([](Call& c) -> py::object {
        py::handle name = c["name"];
        py::object materials = c.self().attr("_materials");
        if (rt::contains(materials, name)) c.raise("ModelError", rt::f("Material with name '{}' already exists", name));
        if (length(name) > 25) c.raise("ModelError", py::str("Name of material can be max. 25 characters long"));
        set_item(materials, name, c["material"]);
        return py::none();
    }));

    b.method(Fn("_create_default_materials").arg("self").returns("None").impl([](Call& c) -> py::object {
        py::handle self = c.self();
        py::object rows = self.attr("_default_materials");
        for (py::handle row : rows) {
            // A row is read by position: name, three positional _Material arguments, then phi,
            // cohesion, cu, cc, ca, e0 and color. The call below names e0 (index 9) before cu
            // (index 6), so go by the index and not by the order of the keywords.
            auto v = rt::unpack(row, 11);
            py::object material =
                c.global("_Material")(v[1], v[2], v[3], py::arg("phi") = v[4], py::arg("cohesion") = v[5],
                                      py::arg("e0") = v[9], py::arg("cu") = v[6], py::arg("cc") = v[7],
                                      py::arg("ca") = v[8], py::arg("color") = v[10]);
            // Default materials obey the same name rules as the user's own, and they occupy their
            // names: creating another material called like a default one raises ModelError.
            self.attr("_create_material")(v[0], material);
        }
        return py::none();
    }));

    b.method(store_signature("_create_profile", "profile", "_Profile").impl([](Call& c) -> py::object {
        py::handle self = c.self(), name = c["name"], profile = c["profile"];
        py::object profiles = self.attr("_profiles");
        // The limit is tested before adding: with 349 profiles stored one more is accepted, with
        // 350 the call is refused.
        if (length(profiles) >= 350)
            c.raise("ModelError", rt::f("Maximum number of profiles is 350 (currently: {})", length(profiles)));
        if (rt::contains(profiles, name)) c.raise("ModelError", rt::f("Profile with name '{}' already exists", name));
        // Counts layers from 1, for the error message only.
        Py_ssize_t i = 1;
        for (py::handle layer : profile.attr("layers")) {
            py::object material = layer.attr("_material");
            // A layer refers to its material by the key used in _materials, so materials have to
            // be created before the profiles that use them. The first unknown one stops the call.
            if (!rt::contains(self.attr("_materials"), material))
                c.raise("ModelError", rt::f("Material with name '{}' does not exist (layer {}).", material, i));
            ++i;
        }
        // Reached only when all layers have passed, so a profile with an unknown material is never
        // stored.
        set_item(profiles, name, profile);
        return py::none();
    }));

    // Static because the conversion needs no model state; import_profile still calls it through
    // self, so a subclass can replace it. The NEN default is read once, while the class is being
    // defined.
    b.staticmethod(Fn("_cpt_from_gef_data")
                       .arg("gef_data", "'GEFData'")
                       .arg("manual_ground_level", "float", py::none())
                       .kwonly("cpt_rule", "CPTRule", m.get("CPTRule").attr("NEN"))
                       .kwonly("min_layer_thickness", "float", py::float_(0.1))
                       .returns("Tuple[str, _CPT]")
                       .impl(cpt_from_gef_data));

    // Checks for a duplicate name only; there is no limit on length or number here. The bearing
    // model overrides this method and comes back to it through super.
    b.method(store_signature("_create_pile_type", "pile_type", "_PileType").impl([](Call& c) -> py::object {
        py::handle name = c["name"];
        py::object pile_types = c.self().attr("_pile_types");
        if (rt::contains(pile_types, name))
            c.raise("ModelError", rt::f("Pile type with name '{}' already exists", name));
        set_item(pile_types, name, c["pile_type"]);
        return py::none();
    }));

    // A name of 10 characters passes and one of 11 is refused. With 199 piles stored the 200th is
    // accepted; with 200 the call is refused.
    b.method(store_signature("_create_pile", "pile", "_Pile").impl([](Call& c) -> py::object {
        py::handle name = c["name"];
        py::object piles = c.self().attr("_piles");
        if (rt::contains(piles, name)) c.raise("ModelError", rt::f("Pile with name '{}' already exists", name));
        if (length(name) > 10) c.raise("ModelError", py::str("Name of pile can be max. 10 characters long"));
        if (length(piles) > 199) c.raise("ModelError", py::str("Maximum number of piles reached (200)"));
        set_item(piles, name, c["pile"]);
        return py::none();
    }));

    // Abstract, yet with a real body: a subclass must define its own _serialize, and the variants'
    // versions reach this one through super to get the shared keys. The order of the assignments
    // is the order of the keys in the JSON text.
    b.abstract_method(Fn("_serialize").arg("self").returns("Dict[str, Any]").impl([](Call& c) -> py::object {
        py::handle self = c.self();
        py::dict d;
        d["construction_sequence"] = self.attr("_construction_sequence").attr("value");
        d["calculation_options"] = self.attr("_calculation_options").attr("_serialize")();
        d["excavation_level"] = self.attr("_excavation_level");
        d["cone_resistance_reduction_type"] = self.attr("_cone_resistance_reduction_type").attr("value");
        py::object reduction = self.attr("_reduction_cone_resistance");
        // None is written as 0. A setting of 0 gives the same number, and the two stay distinct
        // through cone_resistance_reduction_type, which is SAFE for None and BEGEMANN for 0.
        d["reduction_cone_resistance"] = reduction.is_none() ? py::object(py::int_(0)) : reduction;
        // Listing a dict gives its keys in a new list, so the sort leaves the store alone.
        // soil_names is alphabetical while soils keeps the order of creation.
        py::object soil_names = rt::steal(PySequence_List(self.attr("_materials").ptr()));
        if (PyList_Sort(soil_names.ptr()) < 0) throw py::error_already_set();
        d["soil_names"] = soil_names;
        d["soils"] = self.attr("_serialize_materials")();
        d["profiles"] = self.attr("_serialize_profiles")();
        d["pile_types"] = self.attr("_serialize_pile_types")();
        d["piles"] = self.attr("_serialize_piles")();
        return d;
    }));

    b.method(Fn("_serialize_materials").arg("self").returns("Dict[str, Dict[str, Any]]").impl([](Call& c) -> py::object {
        py::dict out;
        // Materials become a dict keyed by name, so serialize() gets no argument. The other three
        // stores become lists, where the name has to be passed in to appear in the entry.
        for_items(c.self().attr("_materials"),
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
        // Copied for the same reason as the property names above: the lambda outlives the local
        // array. Entries come out in the order they were created.
        const char* table = s.table;
        b.method(Fn(s.name).arg("self").returns("List[Dict[str, Any]]").impl([table](Call& c) -> py::object {
            py::list out;
            for_items(c.self().attr(table),
                      [&](py::handle name, py::handle entity) { out.append(entity.attr("serialize")(name)); });
            return out;
        }));
    }
    // Until this call the builder has only collected members; define_models fetches the finished
    // _Model from the module right afterwards.
    b.build();
}

// ------------------------------------------------------------------ the two models

// A parameter of a create method that only one of the two models has.
struct Arg {
    // The name serves twice: as the parameter in the signature and as the key the implementation
    // reads the argument by.
    const char* name;
    const char* annotation;
    // A null object makes the parameter required, while py::none() makes it optional with the
    // default None. Mixing up the two changes the Python signature.
    py::object default_ = {};  // none: required
    bool keyword_only = false;
};

// (an empty default is no default, as in Fn itself)
void add(Fn& fn, const Arg& a) {
    if (a.keyword_only)
        fn.kwonly(a.name, a.annotation, a.default_);
    else
        fn.arg(a.name, a.annotation, a.default_);
}

// Keeps the order of the list, which create_pile_type relies on for positional arguments. Only
// pointers are copied, so the names must be string literals or otherwise outlive the class.
std::vector<const char*> names(const std::vector<Arg>& args) {
    std::vector<const char*> out;
    for (const Arg& a : args) out.push_back(a.name);
    return out;
}

// What differs between the two models, and only that: each create method below is one definition
// for both, the parameters they share with these in the places the comments say.
struct Variant {
    const char* name;
    const char* options;   // annotation of calculation_options
    int model_type;        // first key of the model document
    bool tension_defaults; // which default-material rows
    // create_material: between diameter_d50 and color; then the _Material keywords they fill
    // (keyword, parameter), in the order they are passed
    std::vector<Arg> material;
    // The pairs exist because the two names can differ: the tension model's apply_tension
    // parameter is passed as use_tension.
    std::vector<std::pair<const char*, const char*>> material_keywords;
    // create_profile, import_profile: floats after pile_tip_level, _Profile keywords of the same name
    std::vector<const char*> zone;
    // create_pile_type: all after shape, the positional arguments of the configuration class
    const char* pile_type_config;
    // The order is doubly fixed: it is the order of the Python signature and of the configuration
    // class's positional arguments. Moving an entry would silently hand values to the wrong
    // setting.
    std::vector<Arg> pile_type;
    bool single_pile_type_rule;  // at most one pile type for a Verification calculation
    // create_pile: after pile_head_level, _Pile keywords of the same name
    std::vector<Arg> pile;
    // Filled by position in define_models, so the texts there must follow this order; they share
    // one type and a swap would compile.
    struct {
        const char *create_material, *create_profile, *import_profile, *create_pile_type, *create_pile;
    } docs;
};

// The text with each {key} replaced by its value.
std::string fill(std::string text, std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
    // Replaces just the first occurrence of each key and ignores a key that is not in the text.
    // Keys are handled in turn, so a value inserted early is searched for the later keys as well.
    for (auto [key, value] : values) {
        std::size_t at = text.find(key);
        if (at != std::string::npos) text.replace(at, key.size(), value);
    }
    return text;
}

// measurements[0][0], then a list per row: the typed-in CPT.
py::object typed_in_cpt(Call& c) {
    py::handle measurements = c["measurements"];
    // The first measurement sets the ground level: for [(0.5, 2.0), (0.0, 3.0)] it is 0.5 and the
    // rows are [[0.5, 2.0], [0.0, 3.0]]. Values are not scaled, unlike those of a GEF record. An
    // empty list raises IndexError here.
    py::object ground_level = get_item(get_item(measurements, 0), 0);
    py::list rows;
    for (py::handle row : measurements) rows.append(rt::steal(PySequence_List(row.ptr())));
    return c.global("_CPT")(rows, ground_level, c["cpt_rule"], c["min_layer_thickness"],
                            py::arg("imported") = false);
}

// _Profile(cpt, layers, x, y, phreatic_level, pile_tip_level=..., <zone>=...)
py::object zone_profile(Call& c, py::handle cpt, const std::vector<const char*>& zone) {
    // Shared by create_profile and import_profile, which must both declare these parameters. The
    // zone names work as parameter and keyword alike, so a new one needs an entry in the Variant
    // and a matching _Profile keyword.
    py::dict kw;
    kw["pile_tip_level"] = c["pile_tip_level"];
    for (const char* name : zone) kw[name] = c[name];
    return rt::call(c.global("_Profile"), py::make_tuple(cpt, c["layers"], c["x"], c["y"], c["phreatic_level"]), kw);
}

// Builds the public method in three parts: the shared parameters, the variant's own, then color.
// Since color comes last, its position in a positional call depends on the variant.
Fn create_material(const Variant& v) {
    Fn fn("create_material");
    fn.arg("self")
        .arg("name", "str")
        .arg("soil_type", "SoilType")
        .arg("gamma_unsat", "float")
        .arg("gamma_sat", "float")
        .arg("friction_angle", "float")
        .arg("diameter_d50", "float", py::float_(0.2));
    for (const Arg& a : v.material) add(fn, a);
    fn.arg("color", "Color", py::none()).returns("None").doc(v.docs.create_material);
    // The pairs are copied into the lambda. The Variant is a temporary that ends with the
    // define_variant call, long before Python calls the method.
    return fn.impl([keywords = v.material_keywords](Call& c) -> py::object {
        py::dict kw;
        kw["phi"] = c["friction_angle"];
        kw["diameter_d50"] = c["diameter_d50"];
        // For the bearing model the list is empty, so _Material gets no tension keywords at all.
        // For the tension model apply_tension=False arrives as use_tension=False.
        for (auto [keyword, parameter] : keywords) kw[keyword] = c[parameter];
        py::object material = rt::call(
            c.global("_Material"), py::make_tuple(c["soil_type"], c["gamma_unsat"], c["gamma_sat"], c["color"]), kw);
        c.self().attr("_create_material")(c["name"], material);
        return py::none();
    });
}

Fn create_profile(const Variant& v, py::handle nen) {
    Fn fn("create_profile");
    fn.arg("self")
        .arg("name", "str")
        .arg("layers", "List[ProfileLayer]")
        .arg("x", "float")
        .arg("y", "float")
        .arg("measurements", "List[Tuple[float, float]]")
        .arg("phreatic_level", "float")
        .arg("pile_tip_level", "float");
    // The zone floats are required and go before the keyword-only parameters. In import_profile
    // they must also precede name, the first parameter with a default.
    for (const char* name : v.zone) fn.arg(name, "float");
    fn.kwonly("cpt_rule", "CPTRule", py::reinterpret_borrow<py::object>(nen))
        .kwonly("min_layer_thickness", "float", py::float_(0.1))
        .returns("None")
        .doc(v.docs.create_profile);
    return fn.impl([zone = v.zone](Call& c) -> py::object {
        py::object cpt = typed_in_cpt(c);
        py::object p = zone_profile(c, cpt, zone);
        // Name, count and material checks happen in _create_profile, after the CPT and profile
        // objects are built; an error in the measurements is therefore reported before a duplicate
        // name.
        c.self().attr("_create_profile")(c["name"], p);
        return py::none();
    });
}

// Differs from create_profile in where the CPT comes from: a GEF record is converted by
// _cpt_from_gef_data, which may also supply the profile's name.
Fn import_profile(const Variant& v, py::handle nen) {
    Fn fn("import_profile");
    fn.arg("self")
        .arg("cpt", "'GEFData'")
        .arg("layers", "List[ProfileLayer]")
        .arg("x", "float")
        .arg("y", "float")
        .arg("phreatic_level", "float")
        .arg("pile_tip_level", "float");
    for (const char* name : v.zone) fn.arg(name, "float");
    fn.arg("name", "str", py::none())
        .arg("manual_ground_level", "float", py::none())
        .kwonly("cpt_rule", "CPTRule", py::reinterpret_borrow<py::object>(nen))
        .kwonly("min_layer_thickness", "float", py::float_(0.1))
        .returns("None")
        .doc(v.docs.import_profile);
    return fn.impl([zone = v.zone](Call& c) -> py::object {
        // cpt_name, _cpt = self._cpt_from_gef_data(...)
        auto imported = rt::unpack(c.self().attr("_cpt_from_gef_data")(
                                       c["cpt"], c["manual_ground_level"], py::arg("cpt_rule") = c["cpt_rule"],
                                       py::arg("min_layer_thickness") = c["min_layer_thickness"]),
                                   2);
        py::object p = zone_profile(c, imported[1], zone);
        py::handle name = c["name"];
        // Without a name, or with an empty one, the record's own name is used. Both branches are
        // borrowed handles; `imported` keeps the fallback alive until the call has returned.
        c.self().attr("_create_profile")(rt::truthy(name) ? name : py::handle(imported[0]), p);
        return py::none();
    });
}

// The bearing model's own rule, checked before _Model's.
Fn single_pile_type_rule() {
    return store_signature("_create_pile_type", "pile_type", "_PileType").impl([](Call& c) -> py::object {
        py::handle self = c.self();
        py::object main_type = self.attr("_calculation_options").attr("_main_calculation_type");
        py::object verification = c.global("_MainCalculationType").attr("VERIFICATION");
        // The first pile type is accepted since the store is still empty; a second one is refused
        // if the main calculation type is VERIFICATION. For other types the number is not limited
        // here.
        if (rt::equals(main_type, verification) && rt::truthy(self.attr("_pile_types")))
            c.raise("ModelError", py::str("Cannot create more than 1 pile type in combination with calculation "
                                          "of type 'Verification'"));
        // Super is needed to reach _Model's duplicate check and the store; calling through self
        // would come straight back to this method.
        c.super_().attr("_create_pile_type")(c["name"], c["pile_type"]);
        return py::none();
    });
}

Fn create_pile_type(const Variant& v) {
    Fn fn("create_pile_type");
    fn.arg("self").arg("name", "str").arg("shape", "_PileShape");
    for (const Arg& a : v.pile_type) add(fn, a);
    fn.returns("None").doc(v.docs.create_pile_type);
    return fn.impl([config_class = v.pile_type_config, settings = names(v.pile_type)](Call& c) -> py::object {
        // Every setting is passed by position, including those that are keyword-only in the public
        // signature. The bearing model passes 17 values and the tension model 6, in the order of
        // Variant::pile_type.
        py::tuple args(settings.size());
        for (std::size_t k = 0; k < settings.size(); ++k) args[k] = c[settings[k]];
        // The empty handle stands for "no keyword arguments". The class is looked up by name when
        // the method is called, not when it is defined.
        py::object config = rt::call(c.global(config_class), args, py::handle());
        py::object pile_type = c.global("_PileType")(c["shape"], config);
        // Going through self lets the bearing model's override apply its rule before the pile type
        // is stored.
        c.self().attr("_create_pile_type")(c["name"], pile_type);
        return py::none();
    });
}

Fn create_pile(const Variant& v) {
    Fn fn("create_pile");
    fn.arg("self").arg("name", "str").arg("x", "float").arg("y", "float").arg("pile_head_level", "float");
    for (const Arg& a : v.pile) add(fn, a);
    fn.returns("None").doc(v.docs.create_pile);
    return fn.impl([loads = names(v.pile)](Call& c) -> py::object {
        py::dict kw;
        kw["pile_head_level"] = c["pile_head_level"];
        // Loads are passed by keyword, so unlike the pile type settings their order matters only
        // for the public signature.
        for (const char* name : loads) kw[name] = c[name];
        py::object pile = rt::call(c.global("_Pile"), py::make_tuple(c["x"], c["y"]), kw);
        c.self().attr("_create_pile")(c["name"], pile);
        return py::none();
    });
}

// Builds one concrete class from its description. It supplies the two members that are abstract in
// _Model, _default_materials and _serialize, which makes the class instantiable.
void define_variant(const rt::Module& m, py::handle model_base, const Variant& v) {
    std::string names_doc = models::default_material_names_doc("            ");
    std::string init_doc = fill(docs::kModelInit, {{"{options}", v.options}, {"{default_materials}", names_doc}});
    py::object nen = m.get("CPTRule").attr("NEN");

    rt::ClassBuilder b(m, v.name, py::make_tuple(model_base));
    b.method(init_signature(v.options).doc(std::move(init_doc)).impl([](Call& c) -> py::object {
        // create_default_materials is keyword-only in the base signature as well, so passing it by
        // position would raise TypeError.
        c.super_().attr("__init__")(c["construction_sequence"], c["calculation_options"], c["excavation_level"],
                                    c["reduction_cone_resistance"],
                                    py::arg("create_default_materials") = c["create_default_materials"]);
        return py::none();
    }));
    b.method(create_material(v));
    b.method(create_profile(v, nen));
    b.method(import_profile(v, nen));
    // Only the bearing model gets this override; the tension model inherits _create_pile_type from
    // _Model as it is.
    if (v.single_pile_type_rule) b.method(single_pile_type_rule());
    b.method(create_pile_type(v));
    b.method(create_pile(v));

    // The constants are made once per class and kept alive by the lambda. The rows are built from
    // them on each read, with SoilType and Color looked up at that moment.
    py::list constants = models::default_material_constants(v.tension_defaults);
    b.property(Fn("_default_materials").arg("self").returns("List[tuple]").impl([constants](Call& c) -> py::object {
        return models::default_material_rows(constants, c.global("SoilType"), c.global("Color"));
    }));
    b.method(Fn("_serialize").arg("self").returns("Dict[str, Any]").impl([type = v.model_type](Call& c) -> py::object {
        return serialize_with_type(c, type);
    }));
    b.build();
}

}  // namespace

// _Model has to be defined first because both variants take it from the module as their base.
// CPTRule and MaxConeResistType must be there too, since their members become default values
// during definition.
void define_models(const rt::Module& m) {
    define_model(m);
    py::object base = m.get("_Model");
    py::object none = py::none(), no = py::bool_(false);
    // Gives the fourth field of Arg a readable name in the tables below; entries that leave it out
    // can also be passed by position.
    const bool kwonly = true;

    // The empty material lists leave create_material with the shared parameters only. In
    // pile_type, pile_type and slip_layer have no default and are required; the rest are optional,
    // and the last five can only be given by keyword.
    define_variant(m, base, {
        .name = "BearingPilesModel",
        .options = "BearingPilesCalculationOptions",
        .model_type = 0,
        .tension_defaults = false,
        .material = {},
        .material_keywords = {},
        .zone = {"overconsolidation_ratio", "top_positive_skin_friction", "bottom_negative_skin_friction",
                 "expected_ground_level_settlement"},
        .pile_type_config = "_BearingPileTypeConfig",
        .pile_type = {{"pile_type", "PileType"},
                      {"slip_layer", "PileSlipLayer"},
                      {"type_sand_gravel", "PileType", none},
                      {"type_clay_loam_peat", "PileTypeClayLoamPeat", none},
                      {"type_p", "PileType", none},
                      {"load_settlement_curve", "PileLoadSettlementCurve", none},
                      {"material", "PileMaterial", none},
                      {"factor_sand_gravel", "float", none},
                      {"factor_clay_loam_peat", "float", none},
                      {"factor_pile_class", "float", none},
                      {"e_modulus", "float", none},
                      {"slip_layer_adhesion", "float", none},
                      {"use_pre_2016", "bool", no, kwonly},
                      {"as_prefab", "bool", no, kwonly},
                      {"qciii_reduction", "float", none, kwonly},
                      {"overrule_tip_section_factor", "float", none, kwonly},
                      {"overrule_tip_shape_factor", "float", none, kwonly}},
        .single_pile_type_rule = true,
        .pile = {{"surcharge", "float"}, {"limit_state_str_geo", "float"}, {"serviceability_limit_state", "float"}},
        .docs = {docs::kBearingCreateMaterial, docs::kBearingCreateProfile, docs::kBearingImportProfile,
                 docs::kBearingCreatePileType, docs::kBearingCreatePile},
    });

    // Here the load of a pile is one optional pair, where the bearing model requires three
    // separate numbers. The STANDARD default is read from the module while this table is being
    // built.
    define_variant(m, base, {
        .name = "TensionPilesModel",
        .options = "TensionPilesCalculationOptions",
        .model_type = 1,
        .tension_defaults = true,
        .material = {{"max_cone_resist_type", "MaxConeResistType", m.get("MaxConeResistType").attr("STANDARD")},
                     {"max_cone_resist", "float", py::float_(0.0)},
                     {"apply_tension", "bool", py::bool_(true)},
                     {"min_void_ratio", "float", py::float_(0.4)},
                     {"max_void_ratio", "float", py::float_(0.8)}},
        .material_keywords = {{"max_cone_resist_type", "max_cone_resist_type"},
                              {"max_cone_resist", "max_cone_resist"},
                              {"min_void_ratio", "min_void_ratio"},
                              {"max_void_ratio", "max_void_ratio"},
                              {"use_tension", "apply_tension"}},
        .zone = {"top_tension_zone"},
        .pile_type_config = "_TensionPileTypeConfig",
        .pile_type = {{"type_sand_gravel", "PileType"},
                      {"type_clay_loam_peat", "PileTypeClayLoamPeat"},
                      {"material", "PileMaterial"},
                      {"factor_sand_gravel", "float", none},
                      {"factor_clay_loam_peat", "float", none},
                      {"unit_weight_material", "float", none}},
        .single_pile_type_rule = false,
        .pile = {{"load_max_min", "Tuple[float, float]", none}},
        .docs = {docs::kTensionCreateMaterial, docs::kTensionCreateProfile, docs::kTensionImportProfile,
                 docs::kTensionCreatePileType, docs::kTensionCreatePile},
    });
}

}  // namespace palora
