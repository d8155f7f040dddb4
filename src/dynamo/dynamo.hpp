// tessra.external.dynamo: what the module's source files share.
#pragma once

#include "rt.hpp"

namespace dynamo {

void define_classes(const rt::Module& m);
rt::Fn get_dynamo_result_fn();
rt::Fn convert_geometry_to_glb_fn();

// Runs `body`, then `cleanup` on every way out, as a `finally` clause does: an
// error of the clean-up replaces the body's and takes the body's as its context.
template <class Body, class Cleanup>
py::object with_finally(Body&& body, Cleanup&& cleanup) {
    py::object result;
    try {
        result = body();
    } catch (py::error_already_set& e) {
        try {
            cleanup();
        } catch (py::error_already_set& later) {
            if (later.value().ptr() != e.value().ptr())
                PyException_SetContext(later.value().ptr(), e.value().inc_ref().ptr());
            throw;
        }
        throw;
    } catch (...) {
        try {
            cleanup();
        } catch (...) {
        }
        throw;
    }
    cleanup();
    return result;
}

}  // namespace dynamo
