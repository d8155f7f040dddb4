// The JSON text of the Palora model document, written natively.
#pragma once
#include "rt.hpp"

namespace palora {
// Byte for byte the text of json.dumps(obj) with its default settings; raises the same
// TypeError, ValueError and RecursionError as json.dumps does.
py::str json_dumps(py::handle obj);
}  // namespace palora
