// Where the real pointer goes on a desktop: its centre in global display coordinates.
#pragma once

#include <cstdint>

#include "common_brel/data/rendering_window.hpp"

namespace quor_tavrik {

/// A point in global display coordinates.
struct ScreenPoint {
    double x = 0.0;
    double y = 0.0;
};

/// Centre of a desktop: its position plus half its size in points (only the size is divided by the scale).
[[nodiscard]] ScreenPoint desktop_centre(std::int32_t x, std::int32_t y, std::uint32_t width,
                                         std::uint32_t height, double scale_factor);
[[nodiscard]] ScreenPoint desktop_centre(const common_brel::RenderingWindow& window);

}  // namespace quor_tavrik
