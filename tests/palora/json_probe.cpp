// Test-only module: exposes palora's native JSON writer for the differential tests, and the
// output-file matcher's work (scan_probe.cpp).
#include "json_text.hpp"

void add_scan_probe(const rt::Module& m);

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
    add_scan_probe(m);
}
}  // namespace

RT_MODULE(palora_json_probe, "palora_json_probe", body)
