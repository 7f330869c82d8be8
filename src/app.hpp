// The root component: creates the persisted choice, the toasts, the desktops and the services,
// provides them to every page, installs the tray icon and shows the router.
#pragma once

#include "webui/element.hpp"

namespace quor_veldra {

/// The root component of the control app.
[[nodiscard]] webui::Element App();

}  // namespace quor_veldra
