// Permissions on X11: the server has neither a screen-recording nor an accessibility permission,
// so both are always granted.
#include "platform/platform.hpp"

namespace quor::platform {

std::unique_ptr<Permissions> x11_permissions() {
    return std::make_unique<GrantedPermissions>();
}

}  // namespace quor::platform
