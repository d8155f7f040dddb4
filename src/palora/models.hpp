// Pieces of the models shared between their source files.
#pragma once
#include "rt.hpp"

#include <string>

namespace palora::models {

// The constant part of each default-material row (name, soil-type member name,
// eight numbers, colour code), made once when the class body runs, like the
// constants of a function.
py::list default_material_constants(bool tension);

// A new list of 56 new row tuples: (name, SoilType member, eight floats, Color).
py::list default_material_rows(const py::list& constants, py::handle soil_type_class, py::handle color_class);

// The default names as documentation lines, all but the last ("Undetermined").
std::string default_material_names_doc(const char* indent);

}  // namespace palora::models
