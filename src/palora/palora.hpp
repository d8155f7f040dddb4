// tessra.external.palora: the module body calls these in namespace order.
#pragma once
#include "rt.hpp"

namespace palora {
void define_job(const rt::Module& m);         // PaloraAnalysis
void define_enums(const rt::Module& m);       // the enumerations and the description tables
void define_options(const rt::Module& m);     // Metadata and the calculation options
void define_soil(const rt::Module& m);        // materials, CPTs, profile layers, profiles
void define_shapes(const rt::Module& m);      // the pile shapes
void define_pile_types(const rt::Module& m);  // pile-type configurations, pile types, piles
void define_models(const rt::Module& m);      // the models
void define_parsers(const rt::Module& m);     // the output-file parsers and _to_numeric
}  // namespace palora
