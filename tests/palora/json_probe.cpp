// Test-only module: exposes palora's native JSON writer for the differential tests.
#include "json_text.hpp"

namespace {
void body(const rt::Module& m) {
    m.set("dumps", rt::Fn("dumps").arg("obj").impl([](rt::Call& c) -> py::object {
                       return palora::json_dumps(c[0]);
                   }).make(m));
}
}  // namespace

RT_MODULE(palora_json_probe, "palora_json_probe", body)
