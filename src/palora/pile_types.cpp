#include "palora.hpp"

namespace palora {
// not built yet
void define_pile_types(const rt::Module&) {}
}  // namespace palora
