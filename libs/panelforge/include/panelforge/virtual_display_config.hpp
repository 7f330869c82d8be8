// What the user asks for when adding a virtual desktop.
#pragma once

#include <cstdint>
#include <string>

namespace panelforge {

/// One virtual display to create.
struct VirtualDisplayConfig {
    std::uint32_t width = 0;   ///< pixels
    std::uint32_t height = 0;  ///< pixels
    std::uint32_t ppi = 0;     ///< pixels per inch
    bool hi_dpi = false;       ///< the display's mode then has half the width and height
    std::uint32_t refresh_rate = 60;
    std::string name;

    friend bool operator==(const VirtualDisplayConfig&, const VirtualDisplayConfig&) = default;
};

/// "VirtualDisplayConfig { width: 1920, height: 1080, ppi: 110, hi_dpi: false, refresh_rate: 60, name:
/// \"QuorDesktop 1\" }".
[[nodiscard]] std::string to_debug_string(const VirtualDisplayConfig& c);

}  // namespace panelforge
