// Monitors under a point, and where a tray click puts the main window.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

class QScreen;

namespace quor_veldra {

/// A monitor's rectangle in physical pixels.
struct MonitorRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

/// The first rectangle that holds the point, all four edges inclusive.
[[nodiscard]] std::optional<std::size_t> monitor_index_at(const std::vector<MonitorRect>& monitors, double px,
                                                          double py);

/// The physical-pixel rectangle of a screen (its position and size times its scale factor).
[[nodiscard]] MonitorRect monitor_rect(const QScreen& screen);

/// The first screen of the application that holds the point (physical pixels), if any.
[[nodiscard]] QScreen* get_monitor_from_position(double px, double py);

/// A position for the window's outer top-left corner.
struct WindowPosition {
    double x = 0;
    double y = 0;
};

/// Centres a window of `width` x `height` on the click, then pulls it back inside `monitor` at the
/// right and bottom edges only (comparing the whole window with the room after the click).
[[nodiscard]] WindowPosition place_window_at_click(double cx, double cy, double width, double height,
                                                   const MonitorRect& monitor);

}  // namespace quor_veldra
