// Debug text of entity identifiers.
#include "engine/entity.hpp"

namespace engine {

std::string Entity::to_debug_string() const {
    if (is_placeholder()) {
        return "PLACEHOLDER";
    }
    return std::to_string(index) + "v" + std::to_string(generation);
}

}  // namespace engine
