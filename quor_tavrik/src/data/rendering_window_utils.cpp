// Repackaging an engine monitor for the shared monitor handler.
#include "data/rendering_window_utils.hpp"

namespace quor_tavrik {

// Copies an engine monitor's fields into the plain descriptor of the shared handler, which then
// looks up the matching desktop record.
common_brel::MonitorDescriptor monitor_descriptor(const engine::Monitor& monitor) {
    common_brel::MonitorDescriptor d;
    d.name = monitor.name;
    // Position and size stay in physical units; scale_factor travels beside them and is not
    // applied here.
    d.x = monitor.physical_position.x;
    d.y = monitor.physical_position.y;
    d.width = monitor.physical_width;
    d.height = monitor.physical_height;
    d.scale_factor = monitor.scale_factor;
    d.refresh_rate_millihertz = monitor.refresh_rate_millihertz;
    return d;
}

std::optional<common_brel::RenderingWindow> get_rendering_window_from_handle(
    quor::platform::DisplayInformation& displays, const engine::Monitor& monitor) {
    // Built anew for each call, so no handler state carries over between lookups.
    const common_brel::CommonMonitorHandler handler(displays);
    return handler.get_rendering_window_from_handle(monitor_descriptor(monitor));
}

}  // namespace quor_tavrik
