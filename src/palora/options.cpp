#include "palora.hpp"

namespace palora {
// not built yet
void define_options(const rt::Module&) {}
}  // namespace palora
