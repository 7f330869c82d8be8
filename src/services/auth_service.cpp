/*
 * Checks screen recording first and asks about accessibility only once that is granted, so one
 * call logs at most one missing permission.
 */
#include "services/auth_service.hpp"

#include "utils/logger.hpp"

namespace quor_veldra {

bool AuthService::can_go_to_home(quor::platform::Permissions& permissions) const {
    if (!permissions.screen_recording_granted()) {
        log().error("Recording permission not granted");
        return false;
    }
    if (permissions.accessibility_granted()) return true;
    log().error("Accessibility permission not granted");
    return false;
}

bool AuthService::can_go_to_home() const {
    quor::platform::GrantedPermissions permissions;
    return can_go_to_home(permissions);
}

}  // namespace quor_veldra
