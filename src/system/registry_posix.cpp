#include "registry.h"

// Linux: no registry. The stores' own files say where the game is.

namespace registry {

std::optional<std::string> ReadText(TRoot, const std::string&, const std::string&, TView) {
    return std::nullopt;
}

std::vector<std::string> SubkeyNames(TRoot, const std::string&, TView) {
    return {};
}

} // namespace registry
