#include "palora.hpp"

namespace palora {
// not built yet
void define_shapes(const rt::Module&) {}
}  // namespace palora
