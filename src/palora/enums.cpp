#include "palora.hpp"

namespace palora {
// not built yet
void define_enums(const rt::Module&) {}
}  // namespace palora
