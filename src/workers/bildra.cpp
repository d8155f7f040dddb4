// tessra.external.bildra.bildra
#include "session_module.hpp"

namespace {
// Gives session_body the module, class and worker names of the Bildra session module, along with
// the words that fill its documentation templates.
const SessionProgram kBildra{
    "tessra.external.bildra.enums", "BILDRAAnalysis", "BILDRAConnection", "bildra", "bildraconnect", "14.31.0",
    "Bildra", "bildra", "model.bqm",
    "the Bildra OAPI help file (BILDRA_OAPI.chm) in the installation directory of Bildra"};
void body(const rt::Module& m) { session_body(m, kBildra); }
}  // namespace

RT_MODULE(bildra, "tessra.external.bildra.bildra", body)
