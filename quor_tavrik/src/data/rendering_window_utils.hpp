// The desktop record of an engine monitor, through the shared monitor handler.
#pragma once

#include <optional>

#include "common_brel/data/common_monitor_handler.hpp"
#include "common_brel/data/rendering_window.hpp"
#include "engine/monitor.hpp"
#include "platform/display_info.hpp"

namespace quor_tavrik {

/// The monitor's description as the shared handler takes it (its video modes dropped).
[[nodiscard]] common_brel::MonitorDescriptor monitor_descriptor(const engine::Monitor& monitor);

/// The RenderingWindow of an engine monitor, or none (no display there, or a monitor without a name).
[[nodiscard]] std::optional<common_brel::RenderingWindow> get_rendering_window_from_handle(
    quor::platform::DisplayInformation& displays, const engine::Monitor& monitor);

}  // namespace quor_tavrik
