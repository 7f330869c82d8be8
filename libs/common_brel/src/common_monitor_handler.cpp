/*
 * Builds a RenderingWindow from two sources: position, size, scale and handle name come from the
 * descriptor, the other display facts from the first display found at the descriptor's x and y.
 * There is no result when the lookup fails, the descriptor has no name or no display is found.
 */
#include "common_brel/data/common_monitor_handler.hpp"

#include <cstdio>

namespace common_brel {

std::optional<RenderingWindow> CommonMonitorHandler::get_rendering_window_from_handle(
    MonitorDescriptor d) const {
    // The descriptor's physical pixels stand for global display coordinates; they agree for a display
    // at the origin or at scale 1.
    auto found = displays_.displays_containing(static_cast<double>(d.x), static_cast<double>(d.y), 16);
    if (!found) return std::nullopt;
    if (!d.name) {
        std::printf("Monitor Handle Name is None\n");
        std::fflush(stdout);
        return std::nullopt;
    }
    if (found->empty()) return std::nullopt;
    const auto& display = found->front();
    const std::string id_text = std::to_string(display.id);

    RenderingWindow w;
    w.id = display.id;
    w.name = "Display " + id_text;
    // The descriptor is taken by value, so the name can be moved out of it; the check above
    // guarantees there is one.
    w.monitor_handle_name = std::move(*d.name);
    w.friendly_name = display.localized_name ? *display.localized_name : "Unknown Display " + id_text;
    w.x = d.x;
    w.y = d.y;
    w.width = d.width;
    w.height = d.height;
    w.rotation = static_cast<float>(display.rotation_degrees);
    w.scale_factor = d.scale_factor;
    w.frequency = static_cast<float>(display.refresh_rate);
    w.is_primary = display.is_primary;
    w.properties = RenderingWindowProperties{};
    return w;
}

}  // namespace common_brel
