// Documentation strings of tessra.external.palora, written as they read.
#pragma once

namespace palora::docs {

// ---------------------------------------------------------------- job

// ---------------------------------------------------------------- models

// ---------------------------------------------------------------- options, soil, shapes, pile types

// ---------------------------------------------------------------- output parsers

}  // namespace palora::docs
