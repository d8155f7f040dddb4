// Test-only module: exposes palora's native JSON writer for the differential tests.
#include "json_text.hpp"

namespace {
void body(const rt::Module& m) {
    m.set("dumps", rt::Fn("dumps").arg("obj").impl([](rt::Call& c) -> py::object {
                       // the probe stands in for json.dumps, whose own levels json_dumps already
                       // takes: give back the one the runtime took for this call
                       Py_LeaveRecursiveCall();
                       struct Retake {
                           ~Retake() { Py_EnterRecursiveCall(""); }
                       } retake;
                       return palora::json_dumps(c["obj"]);
                   }).make(m));
}
}  // namespace

RT_MODULE(palora_json_probe, "palora_json_probe", body)
