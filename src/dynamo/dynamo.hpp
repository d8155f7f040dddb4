// tessra.external.dynamo: what the module's source files share.
#pragma once

#include "rt.hpp"

namespace dynamo {

void define_classes(const rt::Module& m);
rt::Fn get_dynamo_result_fn();
rt::Fn convert_geometry_to_glb_fn();

// `a == b` as an `if` tests it. Unlike rt::equals there is no identity
// shortcut: an object is asked even when compared with itself.
inline bool if_equal(py::handle a, py::handle b) {
    return rt::truthy(rt::steal(PyObject_RichCompare(a.ptr(), b.ptr(), Py_EQ)));
}

}  // namespace dynamo
