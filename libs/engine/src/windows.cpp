// Windows: each Window component becomes an EngineWindow, created when the component appears,
// updated where it differs from what was last applied, and closed when it goes.
#include <QCursor>
#include <QOpenGLContext>
#include <cmath>

#include "qt_backend.hpp"
#include "windowing.hpp"

namespace engine {
namespace qt {

// Destroys the native window and empties the slot, but leaves the slot in the map for the caller
// to erase. A slot without a window is left alone, so a second call does nothing.
void Backend::close(WindowSlot& slot) {
    if (!slot.window) {
        return;
    }
    // A GL context that is current on this window must let go of it before the surface is
    // destroyed.
    if (auto* ctx = QOpenGLContext::currentContext(); ctx != nullptr && ctx->surface() == slot.window.get()) {
        ctx->doneCurrent();
    }
    slot.window->destroy();
    slot.window.reset();
}

void Backend::close_all() {
    for (auto& [e, slot] : windows) {
        close(slot);
    }
    windows.clear();
}

void read_window_state(Window& w, QWindow& q) {
    const double dpr = q.devicePixelRatio();
    w.resolution.base_scale_factor = dpr;
    w.resolution.physical_width = static_cast<std::uint32_t>(std::lround(q.width() * dpr));
    w.resolution.physical_height = static_cast<std::uint32_t>(std::lround(q.height() * dpr));
}

namespace {

Qt::WindowFlags flags_for(const Window& w) {
    Qt::WindowFlags flags = Qt::Window;
    // Borderless full screen has no frame, whatever the decorations setting says. That is why a
    // change of mode also counts as a change of flags in update_window.
    if (w.mode.kind == WindowMode::Kind::BorderlessFullscreen || !w.decorations) {
        flags |= Qt::FramelessWindowHint;
    }
    if (w.window_level == WindowLevel::AlwaysOnTop) {
        flags |= Qt::WindowStaysOnTopHint;
    }
    return flags;
}

QRect logical_rect(glm::ivec2 physical_pos, std::uint32_t pw, std::uint32_t ph, double dpr) {
    return QRect(static_cast<int>(std::lround(physical_pos.x / dpr)),
                 static_cast<int>(std::lround(physical_pos.y / dpr)), static_cast<int>(std::lround(pw / dpr)),
                 static_cast<int>(std::lround(ph / dpr)));
}

// Brings size, size limits and position to the QWindow. The component holds physical pixels and
// QWindow takes logical ones, so the values are divided by the screen's pixel ratio first.
void apply_geometry(const Backend& backend, EngineWindow& q, const Window& w) {
    if (w.mode.kind == WindowMode::Kind::BorderlessFullscreen) {
        QScreen* screen = resolve_monitor(backend, w.mode.monitor, &q);
        if (screen != nullptr) {
            q.setScreen(screen);
            // Exactly the screen, also without a window manager to honour the full-screen state.
            q.setGeometry(screen->geometry());
        }
        // In full screen the screen alone decides the geometry, so the component's size, limits
        // and position are not used.
        return;
    }
    const double dpr = q.screen() != nullptr ? q.screen()->devicePixelRatio() : 1.0;
    const int lw = static_cast<int>(std::lround(w.resolution.physical_width / dpr));
    const int lh = static_cast<int>(std::lround(w.resolution.physical_height / dpr));
    q.resize(lw, lh);
    // Equal minimum and maximum sizes stop the user from resizing the window.
    if (!w.resizable) {
        q.setMinimumSize(QSize(lw, lh));
        q.setMaximumSize(QSize(lw, lh));
    } else {
        // The wide limits lift a pin that an earlier call may have set while the window was not
        // resizable.
        q.setMinimumSize(QSize(0, 0));
        q.setMaximumSize(QSize(16777215, 16777215));
    }
    switch (w.position.kind) {
        // The place is left to the windowing system.
        case WindowPosition::Kind::Automatic:
            break;
        case WindowPosition::Kind::Centered:
            if (QScreen* screen = resolve_monitor(backend, w.position.monitor, &q)) {
                q.setScreen(screen);
                const QRect g = screen->geometry();
                // The screen's own origin is added because positions span the whole desktop. On a
                // screen 1920 wide that starts at x = 1920, a window 640 wide lands at 1920 +
                // (1920 - 640) / 2 = 2560.
                q.setPosition(g.x() + (g.width() - lw) / 2, g.y() + (g.height() - lh) / 2);
            }
            break;
        case WindowPosition::Kind::At:
            // The position alone is needed here, so the size is passed as zero.
            q.setPosition(logical_rect(w.position.physical, 0, 0, dpr).topLeft());
            break;
    }
}

void show_and_place(const Backend& backend, EngineWindow& q, const Window& w) {
    if (!w.visible) {
        q.hide();
    } else if (w.mode.kind == WindowMode::Kind::BorderlessFullscreen) {
        q.showFullScreen();
    } else {
        q.showNormal();
    }
    // Showing a window can change where it lies, so the screen's geometry is set once more
    // afterwards.
    if (w.mode.kind == WindowMode::Kind::BorderlessFullscreen) {
        apply_geometry(backend, q, w);
    }
}

void activate(EngineWindow& q) {
    q.requestActivate();
    q.raise();
}

void apply_cursor_icon(const World& world, Entity e, WindowSlot& slot) {
    // The slot's cursor is empty at first, so the first icon is applied in any case. After that Qt
    // is called when the icon differs from the last one set.
    if (const auto* icon = world.get<CursorIcon>(e); icon != nullptr && slot.cursor != icon->icon) {
        slot.window->setCursor(QCursor(map_cursor(icon->icon)));
        slot.cursor = icon->icon;
    }
}

void move_cursor(EngineWindow& q, glm::dvec2 physical) {
    const double dpr = q.devicePixelRatio();
    const QPoint local(static_cast<int>(std::lround(physical.x / dpr)),
                       static_cast<int>(std::lround(physical.y / dpr)));
    // The request is relative to the window and QCursor wants desktop coordinates, hence the
    // mapping after the division by the pixel ratio.
    QCursor::setPos(q.screen(), q.mapToGlobal(local));
}

// Builds the QWindow from the component, writes back what the windowing system made of it, and
// then stores the component as applied. Flags and geometry are set before the window is first
// shown.
void create_window(World& world, Backend& backend, Entity e, Window& w) {
    WindowSlot slot;
    slot.window = std::make_unique<EngineWindow>(backend.queue, e);
    EngineWindow& q = *slot.window;
    q.setTitle(QString::fromStdString(w.title));
    q.setFlags(flags_for(w));
    apply_geometry(backend, q, w);
    show_and_place(backend, q, w);
    if (w.focused) {
        activate(q);
    }
    // Focus is what the windowing system reports; setting it true later asks for it again.
    w.focused = q.isActive();
    read_window_state(w, q);
    // A non-zero counter means that the program asked for a cursor position before the window
    // existed.
    if (w.cursor_request != 0 && w.requested_cursor_position) {
        move_cursor(q, *w.requested_cursor_position);
        // Recording the target as the last position keeps the jump from being reported as mouse
        // motion.
        slot.last_physical_cursor = w.requested_cursor_position;
    }
    apply_cursor_icon(world, e, slot);
    // The copy is taken after the write-backs. Taken earlier, it would differ from the component,
    // and the next update would treat those differences as changes.
    slot.applied = w;
    // Moving the slot moves the pointer and not the window itself, so its address stays the same.
    backend.windows.emplace(e, std::move(slot));
    // Stays true from now on. It lets exit_on_closed tell windows that have closed from windows
    // that have not opened yet.
    backend.had_window = true;
}

// Compares the component with the copy last applied and calls Qt for the differences. The
// comparisons need the old copy, so it is replaced at the very end.
void update_window(World& world, Backend& backend, Entity e, Window& w, WindowSlot& slot) {
    EngineWindow& q = *slot.window;
    Window& a = slot.applied;
    if (w.title != a.title) {
        q.setTitle(QString::fromStdString(w.title));
    }
    const bool flags_changed =
        w.window_level != a.window_level || w.decorations != a.decorations || w.mode.kind != a.mode.kind;
    if (flags_changed) {
        q.setFlags(flags_for(w));
    }
    const bool mode_changed = w.mode.kind != a.mode.kind || w.mode.monitor.kind != a.mode.monitor.kind ||
                              w.mode.monitor.monitor != a.mode.monitor.monitor;
    const bool size_changed = w.resolution.physical_width != a.resolution.physical_width ||
                              w.resolution.physical_height != a.resolution.physical_height ||
                              w.resizable != a.resizable;
    const bool position_changed = w.position.kind != a.position.kind ||
                                  w.position.physical != a.position.physical ||
                                  w.position.monitor.monitor != a.position.monitor.monitor;
    if (mode_changed || size_changed || position_changed || flags_changed) {
        apply_geometry(backend, q, w);
    }
    if (mode_changed || flags_changed || w.visible != a.visible) {
        show_and_place(backend, q, w);
    }
    // Activation is requested when the program turns focus on, not on the frames during which it
    // stays on.
    if (w.focused && !a.focused) {
        activate(q);
    }
    // The counter is compared rather than the position, so asking twice for the same place moves
    // the pointer twice.
    if (w.cursor_request != a.cursor_request && w.requested_cursor_position) {
        move_cursor(q, *w.requested_cursor_position);
        // The jump is no motion of the user's mouse.
        slot.last_physical_cursor = w.requested_cursor_position;
        w.physical_cursor_position = w.requested_cursor_position;
    }
    apply_cursor_icon(world, e, slot);
    const auto cursor = w.physical_cursor_position;
    read_window_state(w, q);
    w.physical_cursor_position = cursor;
    a = w;
}

}  // namespace

// Queues the despawn of the entity and does not touch the window, which sync_windows closes once
// the entity is gone. The check skips requests for entities that no longer exist.
void close_when_requested(World& world) {
    for (const auto& request : world.read_events<WindowCloseRequested>()) {
        if (world.is_alive(request.window)) {
            world.commands().entity(request.window).despawn();
        }
    }
}

// Works in two passes: it first closes windows that lost their component, then creates or updates
// one window for each component that remains.
void sync_windows(World& world) {
    auto& backend = *world.resource<QtWindowing>().backend;
    // Windows whose entity or Window component went away.
    for (auto it = backend.windows.begin(); it != backend.windows.end();) {
        if (world.get<Window>(it->first) == nullptr) {
            backend.close(it->second);
            // The event reads the entity from the map entry, so it must be sent before the entry
            // is erased.
            world.send_event(WindowClosed{it->first});
            // erase returns the following entry, so the loop advances by itself in this branch.
            it = backend.windows.erase(it);
        } else {
            ++it;
        }
    }
    for (auto [e, window] : world.query<Window>()) {
        auto it = backend.windows.find(e);
        if (it == backend.windows.end()) {
            create_window(world, backend, e, window);
        } else {
            update_window(world, backend, e, window, it->second);
        }
    }
}

// Sends AppExit once the configured condition holds. Both conditions require that a window has
// existed, or the app would end before opening its first one.
void exit_on_closed(World& world) {
    auto& backend = *world.resource<QtWindowing>().backend;
    switch (backend.settings.exit_condition) {
        case ExitCondition::DontExit:
            return;
        case ExitCondition::OnAllClosed:
            if (backend.had_window && backend.windows.empty()) {
                world.send_event(AppExit::success());
            }
            return;
        case ExitCondition::OnPrimaryClosed:
            // This looks at entities instead of the backend's map: the condition is met when no
            // entity has both PrimaryWindow and Window.
            if (backend.had_window && world.query<>(With<PrimaryWindow>{}, With<Window>{}).empty()) {
                world.send_event(AppExit::success());
            }
            return;
    }
}

}  // namespace qt

std::size_t open_window_count(App& app) {
    auto* res = app.world().get_resource<qt::QtWindowing>();
    return res == nullptr ? 0 : res->backend->windows.size();
}

std::uint64_t native_window_id(App& app, Entity window) {
    QWindow* q = qt::window_of(app.world(), window);
    // A result of 0 means that no window exists for the entity yet. Otherwise winId gives the
    // platform's handle and creates the native window if there is none.
    return q == nullptr ? 0 : static_cast<std::uint64_t>(q->winId());
}

}  // namespace engine
