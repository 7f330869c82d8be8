// Monitors: one monitor entity follows each QScreen, and a window's monitor selection names a screen.
#include <QGuiApplication>
#include <algorithm>
#include <cmath>

#include "engine/monitor.hpp"
#include "windowing.hpp"

namespace engine::qt {

namespace {

// Qt gives screen geometry in device-independent pixels, so position and size are multiplied by
// the screen's own pixel ratio: 1920x1080 at 1.5 becomes 2880x1620. An empty name or a refresh
// rate of zero leaves its field at the default.
Monitor describe(QScreen& screen) {
    Monitor m;
    const QString name = screen.name();
    if (!name.isEmpty()) {
        m.name = name.toStdString();
    }
    const double dpr = screen.devicePixelRatio();
    const QRect g = screen.geometry();
    m.physical_position =
        glm::ivec2(static_cast<int>(std::lround(g.x() * dpr)), static_cast<int>(std::lround(g.y() * dpr)));
    m.physical_width = static_cast<std::uint32_t>(std::lround(g.width() * dpr));
    m.physical_height = static_cast<std::uint32_t>(std::lround(g.height() * dpr));
    const double hz = screen.refreshRate();
    if (hz > 0.0) {
        // Hertz to millihertz, so 59.94 Hz is stored as 59940 and fractional rates survive.
        m.refresh_rate_millihertz = static_cast<std::uint32_t>(std::lround(hz * 1000.0));
    }
    m.scale_factor = dpr;
    // Qt reports only the current mode.
    m.video_modes.push_back(VideoMode{glm::uvec2(m.physical_width, m.physical_height),
                                      static_cast<std::uint16_t>(screen.depth()),
                                      m.refresh_rate_millihertz.value_or(0)});
    return m;
}

// Exact comparison of the scale factor works because both sides were produced by describe from the
// same Qt value.
bool same_monitor(const Monitor& a, const Monitor& b) {
    return a.name == b.name && a.physical_position == b.physical_position &&
           a.physical_width == b.physical_width && a.physical_height == b.physical_height &&
           a.refresh_rate_millihertz == b.refresh_rate_millihertz && a.scale_factor == b.scale_factor;
}

}  // namespace

// An entity lives as long as its QScreen: a changed resolution or scale rewrites its Monitor in
// place, so entity references held elsewhere stay valid.
void sync_monitors(World& world, Backend& backend) {
    // Gone screens first: a new QScreen may reuse the address of a deleted one.
    const auto screens = QGuiApplication::screens();
    // The predicate also despawns, so a slot and its entity disappear together. A QPointer turns
    // null once its QScreen is deleted, hence the null test before the lookup.
    std::erase_if(backend.monitors, [&](const MonitorSlot& m) {
        if (!m.screen.isNull() && screens.contains(m.screen.data())) {
            return false;
        }
        world.despawn(m.entity);
        return true;
    });
    QScreen* primary = QGuiApplication::primaryScreen();
    for (QScreen* screen : screens) {
        auto it = std::find_if(backend.monitors.begin(), backend.monitors.end(),
                               [&](const MonitorSlot& m) { return m.screen.data() == screen; });
        Monitor desc = describe(*screen);
        if (it == backend.monitors.end()) {
            const Entity e = world.spawn(std::move(desc));
            backend.monitors.push_back(MonitorSlot{e, QPointer<QScreen>(screen)});
            // push_back may reallocate and invalidate iterators, so the new slot is looked up
            // again for the primary check below.
            it = std::prev(backend.monitors.end());
        } else if (auto* existing = world.get<Monitor>(it->entity);
                   existing && !same_monitor(*existing, desc)) {
            *existing = std::move(desc);
            // Reached only when a compared field differs, so a sync with unchanged screens marks
            // nothing as changed.
            world.mark_changed<Monitor>(it->entity);
        }
        const bool is_primary = screen == primary;
        // The marker is touched only when the primary role moves. Within the loop two entities may
        // carry it briefly, if the new primary comes before the old one.
        if (is_primary && !world.has<PrimaryMonitor>(it->entity)) {
            world.insert(it->entity, PrimaryMonitor{});
        } else if (!is_primary && world.has<PrimaryMonitor>(it->entity)) {
            world.remove<PrimaryMonitor>(it->entity);
        }
    }
}

// Null means either an unknown entity or a slot whose screen has been deleted.
QScreen* Backend::screen_of(Entity monitor) const {
    for (const auto& m : monitors) {
        if (m.entity == monitor) {
            return m.screen.data();
        }
    }
    return nullptr;
}

// A selection that cannot be met, such as a vanished monitor or a window without a screen, falls
// back to the primary screen. The result is still null when Qt has no screen at all.
QScreen* resolve_monitor(const Backend& backend, const MonitorSelection& sel, const QWindow* current) {
    switch (sel.kind) {
        case MonitorSelection::Kind::Entity:
            if (QScreen* s = backend.screen_of(sel.monitor)) {
                return s;
            }
            break;
        case MonitorSelection::Kind::Current:
            if (current != nullptr && current->screen() != nullptr) {
                return current->screen();
            }
            break;
        case MonitorSelection::Kind::Primary:
            break;
    }
    return QGuiApplication::primaryScreen();
}

}  // namespace engine::qt
