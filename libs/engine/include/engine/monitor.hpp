// Monitor entities: one per screen of the windowing system, spawned when it appears and
// despawned when it goes.
#pragma once

#include <cstdint>
#include <glm/vec2.hpp>
#include <optional>
#include <string>
#include <vector>

namespace engine {

/// One mode a monitor can show.
struct VideoMode {
    glm::uvec2 physical_size{0U};
    std::uint16_t bit_depth = 0;
    std::uint32_t refresh_rate_millihertz = 0;
};

/// Component of a monitor entity.
struct Monitor {
    std::optional<std::string> name{};
    /// Top-left corner in physical pixels of the virtual desktop.
    glm::ivec2 physical_position{0};
    std::uint32_t physical_width = 0;
    std::uint32_t physical_height = 0;
    std::optional<std::uint32_t> refresh_rate_millihertz{};
    double scale_factor = 1.0;
    std::vector<VideoMode> video_modes{};
};

/// Component: marks the windowing system's primary monitor.
struct PrimaryMonitor {};

}  // namespace engine
