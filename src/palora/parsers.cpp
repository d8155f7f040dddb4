#include "palora.hpp"

namespace palora {
// not built yet
void define_parsers(const rt::Module&) {}
}  // namespace palora
