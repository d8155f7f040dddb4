#include "palora.hpp"

namespace palora {
// not built yet
void define_job(const rt::Module&) {}
}  // namespace palora
