// Soil materials, CPTs, profile layers and profiles.
#include <string>
#include <string_view>
#include <vector>

#include "docs.hpp"
#include "palora.hpp"

namespace palora {
namespace {

// not "_" + std::string(name): GCC 12 warns falsely (-Wstringop-overflow) on that form
std::string private_name(const char* name) { return std::string("_") + name; }

// self._<name> = <name> for every parameter named, in the given order
void store(rt::Call& c, std::initializer_list<const char*> names) {
    // Each name must be a parameter of the running constructor, because it serves both as the
    // argument key and, with the underscore added, as the attribute.
    for (const char* name : names) c.self().attr(private_name(name).c_str()) = c[name];
}

// The reading counterpart of `store`: "e0" reads `self._e0`. An attribute that was never set
// raises AttributeError.
py::object stored(py::handle self, const char* name) { return self.attr(private_name(name).c_str()); }

// a stored None is written as `fallback`; any other value as it is
py::object or_default(py::object value, py::object fallback) { return value.is_none() ? fallback : value; }

// ---------------------------------------------------------------- _Material

const char* const kMaterialValues[] = {"gam_dry", "gam_wet", "e0", "diameter_d50", "min_void_ratio",
                                       "max_void_ratio", "cohesion", "phi", "cu"};

// Only the first four parameters can be passed by position; the rest are keyword-only. The default
// for `max_cone_resist_type` is read from the module while the class is being defined, whereas
// `Color` is looked up when an instance is made.
void define_material(const rt::Module& m) {
    rt::ClassBuilder b(m, "_Material");
    b.method(rt::Fn("__init__")
                 .arg("self")
                 .arg("soil_type", "SoilType")
                 .arg("gam_dry", "float")
                 .arg("gam_wet", "float")
                 .arg("color", "Color", py::none())
                 .kwonly("e0", "float", py::float_(0.001001))
                 .kwonly("diameter_d50", "float", py::float_(0.2))
                 .kwonly("min_void_ratio", "float", py::float_(0.4))
                 .kwonly("max_void_ratio", "float", py::float_(0.8))
                 .kwonly("cohesion", "float", py::float_(0.0))
                 .kwonly("phi", "float", py::float_(20.0))
                 .kwonly("cu", "float", py::float_(0.0))
                 .kwonly("max_cone_resist_type", "MaxConeResistType", m.get("MaxConeResistType").attr("STANDARD"))
                 .kwonly("max_cone_resist", "float", py::float_(0.0))
                 .kwonly("use_tension", "bool", py::bool_(true))
                 .kwonly("ca", "float", py::float_(1.0))
                 .kwonly("cc", "float", py::float_(1.0))
                 .impl([](rt::Call& c) -> py::object {
                     store(c, {"gam_dry", "gam_wet"});
                     // Any false value, not just None, is replaced by the result of
                     // `Color.white()`, so `_color` is filled in before `serialize` needs it.
                     c.self().attr("_color") =
                         rt::truthy(c["color"]) ? c.arg("color") : c.global("Color").attr("white")();
                     // `_color` is set between the two calls to `store`, so the instance's
                     // attributes are created in the order gam_dry, gam_wet, color, soil_type and
                     // so on.
                     store(c, {"soil_type", "e0", "diameter_d50", "min_void_ratio", "max_void_ratio", "cohesion", "phi",
                               "cu", "max_cone_resist_type", "max_cone_resist", "use_tension", "ca", "cc"});
                     return py::none();
                 }));
    b.property(rt::Fn("color").arg("self").returns("Color").impl([](rt::Call& c) -> py::object {
        return c.self().attr("_color");
    }));
    b.method(rt::Fn("serialize").arg("self").returns("Dict[str, Any]").impl([](rt::Call& c) -> py::object {
        py::handle self = c.self();
        py::dict d;
        // The colour is read through the public property, so a subclass that overrides `color`
        // changes the output; the other values come straight from the private attributes.
        d["color"] = self.attr("color").attr("rovedodi");
        // Enumeration members are written as their plain `value`, here and for
        // `max_cone_resist_type`. The remaining values go out as stored.
        d["soil_type"] = stored(self, "soil_type").attr("value");
        // A dict keeps insertion order, so these nine keys land between `soil_type` and
        // `max_cone_resist_type`. Moving the loop would reorder the output.
        for (const char* name : kMaterialValues) d[name] = stored(self, name);
        d["max_cone_resist_type"] = stored(self, "max_cone_resist_type").attr("value");
        for (const char* name : {"max_cone_resist", "use_tension", "ca", "cc"}) d[name] = stored(self, name);
        return d;
    }));
    b.build();
}

// ---------------------------------------------------------------- _CPT

// stored attribute order, which is the signature order and the serialized key order
const char* const kCptValues[] = {"measurements", "ground_level", "rule", "min_layer_thickness", "imported",
                                  "project_name", "project_id", "client_name", "file_date", "gef_version",
                                  "x", "y", "excavation_depth"};

// `imported` is keyword-only and has no default, so each caller has to state it.
void define_cpt(const rt::Module& m) {
    rt::ClassBuilder b(m, "_CPT");
    b.method(rt::Fn("__init__")
                 .arg("self")
                 .arg("measurements", "List[List[float]]")
                 .arg("ground_level", "float")
                 .arg("rule", "CPTRule", m.get("CPTRule").attr("NEN"))
                 .arg("min_layer_thickness", "float", py::float_(0.1))
                 .kwonly("imported", "bool")
                 .kwonly("project_name", "str", py::str("Unknown"))
                 .kwonly("project_id", "str", py::str(""))
                 .kwonly("client_name", "str", py::str("Unknown"))
                 .kwonly("file_date", "datetime", py::none())
                 .kwonly("gef_version", "str", py::str("Unknown"))
                 .kwonly("x", "float", py::float_(987000000.0))
                 .kwonly("y", "float", py::float_(987000000.0))
                 .kwonly("excavation_depth", "float", py::float_(0.0))
                 .impl([](rt::Call& c) -> py::object {
                     // The limit is inclusive: 5000 rows pass and 5001 raise. It is tested before
                     // anything is stored, so a rejected CPT has no attributes set.
                     if (py::len(c["measurements"]) > 5000)
                         c.raise("ModelError", rt::f("Maximum number of rows in measurement data is 5000 ({})",
                                                     py::len(c["measurements"])));
                     for (const char* name : kCptValues) {
                         py::object value = c.arg(name);
                         // The names are compared as text, since comparing the pointers would only
                         // compare addresses. A missing or otherwise false date becomes 1 January
                         // 1900, which lets `serialize` call `strftime` without testing for None.
                         if (std::string_view(name) == "file_date" && !rt::truthy(value))
                             value = c.global("datetime")(1900, 1, 1);
                         c.self().attr(private_name(name).c_str()) = value;
                     }
                     return py::none();
                 }));
    b.method(rt::Fn("serialize").arg("self").returns("Dict[str, Any]").impl([](rt::Call& c) -> py::object {
        py::dict d;
        // The constructor runs over the same table, so a name added there needs a matching
        // parameter and then appears in the output too. Only `rule` and `file_date` are converted
        // on the way.
        for (const char* name : kCptValues) {
            py::object value = stored(c.self(), name);
            if (std::string(name) == "rule") value = value.attr("value");
            // Only the date part is written, as text; the substitute date comes out as
            // "1900-01-01".
            if (std::string(name) == "file_date") value = value.attr("strftime")("%Y-%m-%d");
            d[name] = value;
        }
        return d;
    }));
    b.build();
}

// ---------------------------------------------------------------- ProfileLayer

const char* const kLayerValues[] = {"top_level", "material", "ad_pore_pressure_at_top",
                                    "ad_pore_pressure_at_bottom", "ocr"};

// The layer holds its material as given, annotated as a string, and passes it on unchanged when
// serialized.
void define_profile_layer(const rt::Module& m) {
    rt::ClassBuilder b(m, "ProfileLayer");
    b.method(rt::Fn("__init__")
                 .arg("self")
                 .arg("top_level", "float")
                 .arg("material", "str")
                 .arg("ad_pore_pressure_at_top", "float", py::float_(0.0))
                 .arg("ad_pore_pressure_at_bottom", "float", py::float_(0.0))
                 .arg("ocr", "float", py::float_(1.0))
                 .doc(docs::kProfileLayerInit)
                 .impl([](rt::Call& c) -> py::object {
                     // The table `kLayerValues` drives this loop and the one in `_serialize`, so
                     // the stored attributes and the written keys stay in step.
                     for (const char* name : kLayerValues) c.self().attr(private_name(name).c_str()) = c[name];
                     return py::none();
                 }));
    b.property(rt::Fn("material").arg("self").returns("str").impl([](rt::Call& c) -> py::object {
        return c.self().attr("_material");
    }));
    b.method(rt::Fn("_serialize").arg("self").returns("Dict[str, Any]").impl([](rt::Call& c) -> py::object {
        py::dict d;
        for (const char* name : kLayerValues) d[name] = stored(c.self(), name);
        return d;
    }));
    b.build();
}

// ---------------------------------------------------------------- _Profile

const char* const kProfileValues[] = {"cpt", "layers", "x", "y", "phreatic_level"};

// the keyword-only values with what the serializer writes for None
struct Fallback {
    // One row serves three purposes: the keyword parameter, the private attribute with an
    // underscore in front, and the key in the output.
    const char* name;
    double written_for_none;
};
const Fallback kProfileOptionals[] = {{"pile_tip_level", 0.0},
                                      {"overconsolidation_ratio", 1.0},
                                      {"top_positive_skin_friction", 0.0},
                                      {"bottom_negative_skin_friction", 0.0},
                                      {"expected_ground_level_settlement", 0.11},
                                      {"top_tension_zone", 0.0}};

// The constructor is put together in steps, outside the class builder's chain, because its
// keyword-only parameters are added by a loop over the table.
void define_profile(const rt::Module& m) {
    rt::Fn init("__init__");
    init.arg("self")
        .arg("cpt", "_CPT")
        .arg("layers", "List[ProfileLayer]")
        .arg("x", "float")
        .arg("y", "float")
        .arg("phreatic_level", "float");
    // The default is None and not the fallback number, so the object keeps the difference between
    // a value left out and one given; the number appears only on output.
    for (const Fallback& o : kProfileOptionals) init.kwonly(o.name, "float", py::none());
    init.impl([](rt::Call& c) -> py::object {
        // A profile of 100 layers is accepted and one of 101 raises, before any attribute is set.
        if (py::len(c["layers"]) > 100)
            c.raise("ModelError", rt::f("Maximum number of layers in profile is 100 ({})", py::len(c["layers"])));
        for (const char* name : kProfileValues) c.self().attr(private_name(name).c_str()) = c[name];
        for (const Fallback& o : kProfileOptionals) c.self().attr(private_name(o.name).c_str()) = c[o.name];
        return py::none();
    });

    rt::ClassBuilder b(m, "_Profile");
    b.method(init);
    // Hands out the stored object itself, not a copy, so changes made to it through this property
    // also show in `serialize`.
    b.property(rt::Fn("layers").arg("self").returns("List[ProfileLayer]").impl([](rt::Call& c) -> py::object {
        return c.self().attr("_layers");
    }));
    b.method(rt::Fn("serialize")
                 .arg("self")
                 .arg("name", "str")
                 .returns("Dict[str, Any]")
                 .impl([](rt::Call& c) -> py::object {
                     py::handle self = c.self();
                     py::dict d;
                     // The name is not part of the profile; the caller supplies it for each
                     // serialization.
                     d["name"] = c["name"];
                     d["cpt"] = stored(self, "cpt").attr("serialize")();
                     py::list layers;
                     // The layers are turned into a new list of dicts in their stored order,
                     // through each layer's own `_serialize`. An empty sequence gives an empty
                     // list.
                     for (py::handle layer : stored(self, "layers")) layers.append(layer.attr("_serialize")());
                     d["layers"] = layers;
                     for (const char* name : {"x", "y", "phreatic_level"}) d[name] = stored(self, name);
                     // Only None is replaced. An `expected_ground_level_settlement` that was left
                     // out is written as 0.11, while an explicit 0.0 stays 0.0.
                     for (const Fallback& o : kProfileOptionals)
                         d[o.name] = or_default(stored(self, o.name), py::float_(o.written_for_none));
                     return d;
                 }));
    b.build();
}

}  // namespace

// MaxConeResistType and CPTRule must already be in the module, because define_material and
// define_cpt read members of them as parameter defaults.
void define_soil(const rt::Module& m) {
    define_material(m);
    define_cpt(m);
    define_profile_layer(m);
    define_profile(m);
}

}  // namespace palora
