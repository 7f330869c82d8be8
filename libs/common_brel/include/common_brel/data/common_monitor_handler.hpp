// Builds a RenderingWindow from the windowing system's description of a monitor, with the help of
// the display-information query (which supplies the id, names, rotation, refresh rate, primary flag).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common_brel/data/rendering_window.hpp"
#include "platform/display_info.hpp"

namespace common_brel {

/// The windowing system's description of one monitor.
struct MonitorDescriptor {
    std::optional<std::string> name;  ///< the windowing system's monitor name
    std::int32_t x = 0;               ///< position, physical pixels
    std::int32_t y = 0;
    std::uint32_t width = 0;  ///< size, physical pixels
    std::uint32_t height = 0;
    double scale_factor = 1.0;
    std::optional<std::uint32_t> refresh_rate_millihertz;  ///< carried, not used here

    friend bool operator==(const MonitorDescriptor&, const MonitorDescriptor&) = default;
};

/// Debug form: "MonitorDescriptor { name: Some(\"DUMMY0\"), ... }".
[[nodiscard]] std::string to_debug_string(const MonitorDescriptor& d);

/// Turns monitor descriptors into desktops, asking `displays` which display holds the monitor.
class CommonMonitorHandler {
  public:
    explicit CommonMonitorHandler(quor::platform::DisplayInformation& displays) : displays_(displays) {}

    /// The desktop the descriptor shows: absent (silently) when the display query fails or finds no
    /// display at the descriptor's position; absent with the line "Monitor Handle Name is None" on
    /// standard output when the descriptor has no name. Properties get the new-display defaults.
    [[nodiscard]] std::optional<RenderingWindow> get_rendering_window_from_handle(MonitorDescriptor d) const;

  private:
    quor::platform::DisplayInformation& displays_;
};

}  // namespace common_brel
