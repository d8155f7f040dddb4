// Documentation strings of ramvex, bildra and framon, written as they read.
#pragma once

namespace workers::docs {

}  // namespace workers::docs
