// tessra.external.framon.framon
#include "session_module.hpp"

namespace {
// Describes Framon to session_body; as a namespace constant, the record outlives the pointer that
// the connect and attach functions keep.
const SessionProgram kFramon{
    "tessra.external.framon.enums", "FRAMONAnalysis", "FRAMONConnection", "framon", "framonconnect", "14.32.0",
    "Framon", "framon", "model.fqm",
    "the vendor's OAPI help file (.chm) in the installation directory of Framon"};
void body(const rt::Module& m) { session_body(m, kFramon); }
}  // namespace

RT_MODULE(framon, "tessra.external.framon.framon", body)
