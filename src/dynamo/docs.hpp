// Documentation strings of tessra.external.dynamo, written as they read.
#pragma once

namespace dynamo::docs {

}  // namespace dynamo::docs
