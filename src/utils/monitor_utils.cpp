/*
 * Converts screen geometry to physical pixels, finds the screen under a point and derives a window
 * position from a click. The lookup builds its rectangles in Qt's screen order, so an index into
 * them also picks the screen. Points must be in physical pixels like the rectangles.
 */
#include "utils/monitor_utils.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quor_veldra {

std::optional<std::size_t> monitor_index_at(const std::vector<MonitorRect>& monitors, double px, double py) {
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const auto& m = monitors[i];
        // Converted to double before adding, because int32 plus uint32 is unsigned: x = -1920 with
        // width 1000 would wrap instead of giving -920.
        double right = static_cast<double>(m.x) + m.width;
        double bottom = static_cast<double>(m.y) + m.height;
        // On a shared edge the earlier monitor wins: if one ends at 1920 and the next starts
        // there, x = 1920 gives the first.
        if (m.x <= px && px <= right && m.y <= py && py <= bottom) return i;
    }
    return std::nullopt;
}

MonitorRect monitor_rect(const QScreen& screen) {
    double scale = screen.devicePixelRatio();
    if (!std::isnormal(scale) || scale <= 0) {
        std::fputs("invalid scale factor\n", stderr);
        std::abort();
    }
    auto g = screen.geometry();
    return MonitorRect{static_cast<std::int32_t>(std::lround(g.x() * scale)),
                       static_cast<std::int32_t>(std::lround(g.y() * scale)),
                       static_cast<std::uint32_t>(std::lround(g.width() * scale)),
                       static_cast<std::uint32_t>(std::lround(g.height() * scale))};
}

QScreen* get_monitor_from_position(double px, double py) {
    auto screens = QGuiApplication::screens();
    std::vector<MonitorRect> rects;
    for (auto* s : screens) rects.push_back(monitor_rect(*s));
    auto i = monitor_index_at(rects, px, py);
    return i ? screens[static_cast<qsizetype>(*i)] : nullptr;
}

WindowPosition place_window_at_click(double cx, double cy, double w, double h, const MonitorRect& m) {
    double mx = m.x;
    double my = m.y;
    double mw = m.width;
    double mh = m.height;
    double dx = cx - mx;
    double dy = cy - my;
    WindowPosition p;
    p.x = dx < 0 ? mx : cx - w * 0.5;
    p.y = dy < 0 ? my : cy - h * 0.5;
    // On a 1920 wide monitor at 0, a click at 1800 leaves 120, less than a width of 400, so x
    // becomes 1520 instead of 1600.
    if (w > mw - dx) p.x = mx + mw - w;
    if (h > mh - dy) p.y = my + mh - h;
    return p;
}

}  // namespace quor_veldra
