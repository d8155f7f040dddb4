// tessra.external.dynamo: what the module's source files share.
#pragma once

#include "rt.hpp"

namespace dynamo {

void define_classes(const rt::Module& m);
rt::Fn get_dynamo_result_fn();
rt::Fn convert_geometry_to_glb_fn();

}  // namespace dynamo
