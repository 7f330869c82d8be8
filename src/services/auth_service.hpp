// The permission gate: may the start page go straight to the home page?
#pragma once

#include "platform/permissions.hpp"

namespace quor_veldra {

/// Holds no data; asks the system anew at every call.
class AuthService {
  public:
    /// True when screen recording and accessibility are both granted; otherwise logs the first
    /// missing one ("Recording permission not granted" / "Accessibility permission not granted").
    [[nodiscard]] bool can_go_to_home(quor::platform::Permissions& permissions) const;
    /// The same on this platform's permissions.
    [[nodiscard]] bool can_go_to_home() const;
};

}  // namespace quor_veldra
