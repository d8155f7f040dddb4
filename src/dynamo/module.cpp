// tessra.external.dynamo: Dynamo graph files, the Dynamo job, output values and
// geometry to GLB. The body binds the namespace in the order an app sees it.
#include "dynamo.hpp"

namespace {

void body(const rt::Module& m) {
    m.import("base64");
    m.import("json");
    m.import("logging");
    m.import("struct");
    m.from_import("io", {"BytesIO"});
    m.import("numpy", "np");
    m.from_import("tessra._vendor", {"trimesh"});
    m.import("xml.etree.ElementTree", "ET");
    m.from_import("typing", {"Any", "BinaryIO", "List", "Tuple", "Dict", "Union", "Optional"});
    m.from_import(".generic", {"GenericAnalysis"});
    m.from_import("..core", {"File"});

    py::list all;
    for (const char* name : {"convert_geometry_to_glb", "DynamoAnalysis", "DynamoFile", "get_dynamo_result"})
        all.append(name);
    m.set("__all__", all);
    m.set("trimesh_logger", m.get("logging").attr("getLogger")("trimesh"));

    dynamo::define_classes(m);
    m.set("get_dynamo_result", dynamo::get_dynamo_result_fn().make(m));
    m.set("convert_geometry_to_glb", dynamo::convert_geometry_to_glb_fn().make(m));
}

}  // namespace

RT_MODULE(dynamo, "tessra.external.dynamo", body)
