#include "palora.hpp"

namespace palora {
// not built yet
void define_models(const rt::Module&) {}
}  // namespace palora
