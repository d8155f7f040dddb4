// tessra.external.dynamo (the body is not built yet)
#include "rt.hpp"

namespace {
void body(const rt::Module&) {}
}  // namespace

RT_MODULE(dynamo, "tessra.external.dynamo", body)
