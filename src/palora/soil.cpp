#include "palora.hpp"

namespace palora {
// not built yet
void define_soil(const rt::Module&) {}
}  // namespace palora
