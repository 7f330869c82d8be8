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
/// The same of the part of a screen that windows may take: the screen less the panels, from the
/// window manager's work area where it sets one.
[[nodiscard]] MonitorRect monitor_available_rect(const QScreen& screen);

/// The first screen of the application that holds the point (physical pixels), if any.
[[nodiscard]] QScreen* get_monitor_from_position(double px, double py);

/// A position for the window's outer top-left corner.
struct WindowPosition {
    double x = 0;
    double y = 0;
};

/// Centres a window of `width` x `height` on the click and keeps it inside `area` (the available
/// area of the screen holding the click): at the right and bottom edges it is pulled back when the
/// whole window is wider (taller) than the room after the click; at the left and top edges when it
/// would reach past them. A window larger than the area keeps its top-left corner in it.
[[nodiscard]] WindowPosition place_window_at_click(double cx, double cy, double width, double height,
                                                   const MonitorRect& area);

}  // namespace quor_veldra
