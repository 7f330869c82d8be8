/*
 * Turns Qt screen geometry into physical pixels, finds the screen under a point and works out
 * where a window goes for a click. Full and available rectangles go through the same scaling
 * helper. The available one is then narrowed by the window manager's work area, read from root
 * window properties over Qt's own xcb connection; when that data is absent or does not overlap the
 * screen, the Qt value stands. Placement is plain arithmetic on the rectangle passed in and asks
 * no screen anything.
 */
#include "utils/monitor_utils.hpp"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace quor_veldra {

std::optional<std::size_t> monitor_index_at(const std::vector<MonitorRect>& monitors, double px, double py) {
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const auto& m = monitors[i];
        // Converted to double before adding, because int32 plus uint32 is computed unsigned: x =
        // -1920 with width 1000 has to give -920, not 4294966376.
        double right = static_cast<double>(m.x) + m.width;
        double bottom = static_cast<double>(m.y) + m.height;
        if (m.x <= px && px <= right && m.y <= py && py <= bottom) return i;
    }
    return std::nullopt;
}

namespace {
MonitorRect physical(const QScreen& screen, const QRect& g) {
    double scale = screen.devicePixelRatio();
    // isnormal turns away zero, NaN, infinity and subnormals; the second test is left to catch
    // negative factors.
    if (!std::isnormal(scale) || scale <= 0) {
        std::fputs("invalid scale factor\n", stderr);
        std::abort();
    }
    return MonitorRect{static_cast<std::int32_t>(std::lround(g.x() * scale)),
                       static_cast<std::int32_t>(std::lround(g.y() * scale)),
                       static_cast<std::uint32_t>(std::lround(g.width() * scale)),
                       static_cast<std::uint32_t>(std::lround(g.height() * scale))};
}
}  // namespace

MonitorRect monitor_rect(const QScreen& screen) {
    return physical(screen, screen.geometry());
}

namespace {
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

// The 1 means "only if it exists", so asking for a name nobody has interned yields XCB_ATOM_NONE
// instead of creating it. A failed request gives the same result.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::vector<std::uint32_t> cardinals(xcb_connection_t* c, xcb_window_t root, const char* name) {
    const auto property = atom(c, name);
    if (property == XCB_ATOM_NONE) return {};
    // The 1024 counts 32-bit units, enough for the work areas of 256 desktops at four values each.
    std::unique_ptr<xcb_get_property_reply_t, FreeReply> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, property, XCB_ATOM_CARDINAL, 0, 1024), nullptr));
    if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32) return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes, hence the division. The vector copies the values before the reply
    // that holds them is freed.
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

// The window manager's work area of the current desktop (the root's _NET_WORKAREA), in X pixels.
// Qt leaves it out of a screen's available geometry as soon as there are two screens, which is
// always the case with the glasses.
std::optional<MonitorRect> x11_work_area() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return std::nullopt;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto areas = cardinals(c, root, "_NET_WORKAREA");
    const auto current = cardinals(c, root, "_NET_CURRENT_DESKTOP");
    // Each desktop owns four consecutive values (x, y, width, height), so desktop 2 starts at
    // index 8 and needs at least 12 values. With a shorter list the first desktop's area is used.
    std::size_t at = current.empty() ? 0 : 4 * static_cast<std::size_t>(current[0]);
    if (at + 4 > areas.size()) at = 0;
    // The size test has to come first, since it guards the two index reads after it.
    if (areas.size() < 4 || areas[at + 2] == 0 || areas[at + 3] == 0) return std::nullopt;
    return MonitorRect{static_cast<std::int32_t>(areas[at]), static_cast<std::int32_t>(areas[at + 1]),
                       areas[at + 2], areas[at + 3]};
}

std::optional<MonitorRect> intersection(const MonitorRect& a, const MonitorRect& b) {
    // 64-bit edges keep x + width from overflowing. Rectangles that merely touch have no
    // intersection, so the unsigned casts below get positive differences.
    const std::int64_t left = std::max<std::int64_t>(a.x, b.x);
    const std::int64_t top = std::max<std::int64_t>(a.y, b.y);
    const std::int64_t right =
        std::min<std::int64_t>(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width);
    const std::int64_t bottom =
        std::min<std::int64_t>(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
    if (right <= left || bottom <= top) return std::nullopt;
    return MonitorRect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                       static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)};
}
}  // namespace

MonitorRect monitor_available_rect(const QScreen& screen) {
    const auto available = physical(screen, screen.availableGeometry());
    if (auto area = x11_work_area()) {
        // The work area can span several screens, so it is cut to this one: a screen at 1920,0 of
        // 1920x1080 and an area at 0,40 of 3840x1040 give 1920,40 of 1920x1040.
        if (auto inside = intersection(available, *area)) return *inside;
    }
    return available;
}

QScreen* get_monitor_from_position(double px, double py) {
    auto screens = QGuiApplication::screens();
    std::vector<MonitorRect> rects;
    // One rectangle per screen in the same order, so the index found also selects the screen.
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
    // Compares the whole width, not half, with the room right of the click. In a 1600 wide area at
    // 0, a click at 900 leaves 700, so an 800 wide window goes to 800 although centring would give
    // 500.
    if (w > mw - dx) p.x = mx + mw - w;
    if (h > mh - dy) p.y = my + mh - h;
    // Centring near the top or left edge would put the title bar out of reach; a window larger than
    // the area keeps its top-left corner in it.
    p.x = std::max(p.x, mx);
    p.y = std::max(p.y, my);
    return p;
}

}  // namespace quor_veldra
