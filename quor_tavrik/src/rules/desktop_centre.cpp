/*
 * Computes a desktop's centre, with the window overload passing its fields on.
 */
#include "rules/desktop_centre.hpp"

namespace quor_tavrik {

ScreenPoint desktop_centre(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                           double scale_factor) {
    // With x = 100, width 3840 and scale 2, the centre is 100 + 1920 * 0.5 = 1060.
    return {static_cast<double>(x) + (static_cast<double>(width) / scale_factor) * 0.5,
            static_cast<double>(y) + (static_cast<double>(height) / scale_factor) * 0.5};
}

ScreenPoint desktop_centre(const common_brel::RenderingWindow& window) {
    return desktop_centre(window.x, window.y, window.width, window.height, window.scale_factor);
}

}  // namespace quor_tavrik
