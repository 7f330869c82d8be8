// How a screen of the window system becomes a desktop (`RenderingWindow`) on the control app's side.
#pragma once

#include <optional>
#include <vector>

#include "common_brel/data/common_monitor_handler.hpp"
#include "common_brel/data/rendering_window.hpp"
#include "platform/display_info.hpp"

class QScreen;

namespace quor_veldra {

/// The screen's description: its name, its position and size in physical pixels, its scale factor.
[[nodiscard]] common_brel::MonitorDescriptor describe_screen(const QScreen& screen);

/// The desktop of `screen`, or none (no name, or no display there).
[[nodiscard]] std::optional<common_brel::RenderingWindow> get_rendering_window_from_handle(
    const QScreen& screen, quor::platform::DisplayInformation& displays);

/// Every screen of the application that gives a desktop, in the window system's order.
[[nodiscard]] std::vector<common_brel::RenderingWindow> load_screen_desktops(
    quor::platform::DisplayInformation& displays);

}  // namespace quor_veldra
