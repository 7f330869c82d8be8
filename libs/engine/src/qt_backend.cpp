// Windows and monitors on Qt: a Window component becomes a QWindow with an OpenGL surface, the
// windowing system's events are queued by the windows and drained once per frame into the world,
// and one monitor entity follows each QScreen. The runner ticks frames inside Qt's event loop.
#include "qt_backend.hpp"

#include <QCloseEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QOpenGLContext>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/app.hpp"
#include "engine/input.hpp"
#include "engine/log.hpp"
#include "engine/monitor.hpp"
#include "engine/window.hpp"
#include "input_registration.hpp"

namespace engine {

namespace {

bool in_qt_loop = false;

struct QueuedEvent {
    enum class Kind { Key, MouseButton, MouseMove, Leave, Wheel, Pinch, Close, Resize, FocusIn, FocusOut };
    Kind kind;
    Entity window;
    KeyCode key = KeyCode::Unidentified;
    MouseButton button = MouseButton::Left;
    bool pressed = false;
    glm::dvec2 position{0.0};  // logical
    MouseScrollUnit unit = MouseScrollUnit::Line;
    glm::vec2 scroll{0.0F};
    float pinch = 0.0F;
};

struct Backend;

KeyCode map_key(const QKeyEvent& e) {
    const int k = e.key();
    if (k >= Qt::Key_A && k <= Qt::Key_Z) {
        return static_cast<KeyCode>(static_cast<int>(KeyCode::KeyA) + (k - Qt::Key_A));
    }
    if (k >= Qt::Key_0 && k <= Qt::Key_9) {
        return static_cast<KeyCode>(static_cast<int>(KeyCode::Digit0) + (k - Qt::Key_0));
    }
    if (k >= Qt::Key_F1 && k <= Qt::Key_F12) {
        return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (k - Qt::Key_F1));
    }
    // X11 key symbols tell left from right modifiers.
    const quint32 sym = e.nativeVirtualKey();
    switch (k) {
        case Qt::Key_Shift:
            return sym == 0xffe2 ? KeyCode::ShiftRight : KeyCode::ShiftLeft;
        case Qt::Key_Control:
            return sym == 0xffe4 ? KeyCode::ControlRight : KeyCode::ControlLeft;
        case Qt::Key_Alt:
            return sym == 0xffea ? KeyCode::AltRight : KeyCode::AltLeft;
        case Qt::Key_AltGr:
            return KeyCode::AltRight;
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
            return sym == 0xffec || sym == 0xffe8 ? KeyCode::SuperRight : KeyCode::SuperLeft;
        case Qt::Key_Super_R:
            return KeyCode::SuperRight;
        case Qt::Key_Space:
            return KeyCode::Space;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return KeyCode::Enter;
        case Qt::Key_Escape:
            return KeyCode::Escape;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return KeyCode::Tab;
        case Qt::Key_Backspace:
            return KeyCode::Backspace;
        case Qt::Key_Delete:
            return KeyCode::Delete;
        case Qt::Key_Insert:
            return KeyCode::Insert;
        case Qt::Key_Home:
            return KeyCode::Home;
        case Qt::Key_End:
            return KeyCode::End;
        case Qt::Key_PageUp:
            return KeyCode::PageUp;
        case Qt::Key_PageDown:
            return KeyCode::PageDown;
        case Qt::Key_Left:
            return KeyCode::ArrowLeft;
        case Qt::Key_Right:
            return KeyCode::ArrowRight;
        case Qt::Key_Up:
            return KeyCode::ArrowUp;
        case Qt::Key_Down:
            return KeyCode::ArrowDown;
        case Qt::Key_Minus:
        case Qt::Key_Underscore:
            return KeyCode::Minus;
        case Qt::Key_Equal:
        case Qt::Key_Plus:
            return KeyCode::Equal;
        case Qt::Key_Comma:
        case Qt::Key_Less:
            return KeyCode::Comma;
        case Qt::Key_Period:
        case Qt::Key_Greater:
            return KeyCode::Period;
        case Qt::Key_Slash:
        case Qt::Key_Question:
            return KeyCode::Slash;
        case Qt::Key_Semicolon:
        case Qt::Key_Colon:
            return KeyCode::Semicolon;
        case Qt::Key_Apostrophe:
        case Qt::Key_QuoteDbl:
            return KeyCode::Quote;
        case Qt::Key_BracketLeft:
        case Qt::Key_BraceLeft:
            return KeyCode::BracketLeft;
        case Qt::Key_BracketRight:
        case Qt::Key_BraceRight:
            return KeyCode::BracketRight;
        case Qt::Key_Backslash:
        case Qt::Key_Bar:
            return KeyCode::Backslash;
        case Qt::Key_QuoteLeft:
        case Qt::Key_AsciiTilde:
            return KeyCode::Backquote;
        default:
            return KeyCode::Unidentified;
    }
}

std::optional<MouseButton> map_button(Qt::MouseButton b) {
    switch (b) {
        case Qt::LeftButton:
            return MouseButton::Left;
        case Qt::RightButton:
            return MouseButton::Right;
        case Qt::MiddleButton:
            return MouseButton::Middle;
        case Qt::BackButton:
            return MouseButton::Back;
        case Qt::ForwardButton:
            return MouseButton::Forward;
        default:
            return std::nullopt;
    }
}

Qt::CursorShape map_cursor(SystemCursorIcon icon) {
    switch (icon) {
        case SystemCursorIcon::Default:
            return Qt::ArrowCursor;
        case SystemCursorIcon::Pointer:
            return Qt::PointingHandCursor;
        case SystemCursorIcon::Crosshair:
            return Qt::CrossCursor;
        case SystemCursorIcon::Text:
            return Qt::IBeamCursor;
        case SystemCursorIcon::Move:
            return Qt::SizeAllCursor;
        case SystemCursorIcon::NotAllowed:
            return Qt::ForbiddenCursor;
        case SystemCursorIcon::Wait:
            return Qt::WaitCursor;
        case SystemCursorIcon::Grab:
            return Qt::OpenHandCursor;
        case SystemCursorIcon::Grabbing:
            return Qt::ClosedHandCursor;
        case SystemCursorIcon::EwResize:
            return Qt::SizeHorCursor;
        case SystemCursorIcon::NsResize:
            return Qt::SizeVerCursor;
    }
    return Qt::ArrowCursor;
}

/// A window of the engine: hands the windowing system's events to the backend's queue.
class EngineWindow final : public QWindow {
  public:
    EngineWindow(std::vector<QueuedEvent>& queue, Entity entity) : queue_(queue), entity_(entity) {
        setSurfaceType(QSurface::OpenGLSurface);
        setFormat(qt::surface_format());
    }

  protected:
    bool event(QEvent* ev) override {
        switch (ev->type()) {
            case QEvent::Close:
                // The program decides; closing happens when the entity is despawned.
                ev->ignore();
                push(QueuedEvent::Kind::Close);
                return true;
            case QEvent::KeyPress:
            case QEvent::KeyRelease: {
                auto* key = static_cast<QKeyEvent*>(ev);
                if (!key->isAutoRepeat()) {
                    QueuedEvent q = make(QueuedEvent::Kind::Key);
                    q.key = map_key(*key);
                    q.pressed = ev->type() == QEvent::KeyPress;
                    queue_.push_back(q);
                }
                return true;
            }
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick: {
                auto* mouse = static_cast<QMouseEvent*>(ev);
                push_move(mouse->position());
                if (auto b = map_button(mouse->button())) {
                    QueuedEvent q = make(QueuedEvent::Kind::MouseButton);
                    q.button = *b;
                    q.pressed = ev->type() != QEvent::MouseButtonRelease;
                    queue_.push_back(q);
                }
                return true;
            }
            case QEvent::MouseMove:
                push_move(static_cast<QMouseEvent*>(ev)->position());
                return true;
            case QEvent::Enter:
                push_move(static_cast<QEnterEvent*>(ev)->position());
                return true;
            case QEvent::Leave:
                push(QueuedEvent::Kind::Leave);
                return true;
            case QEvent::Wheel: {
                auto* wheel = static_cast<QWheelEvent*>(ev);
                QueuedEvent q = make(QueuedEvent::Kind::Wheel);
                if (!wheel->pixelDelta().isNull()) {
                    q.unit = MouseScrollUnit::Pixel;
                    q.scroll = glm::vec2(static_cast<float>(wheel->pixelDelta().x()),
                                         static_cast<float>(wheel->pixelDelta().y()));
                } else {
                    q.unit = MouseScrollUnit::Line;
                    q.scroll = glm::vec2(static_cast<float>(wheel->angleDelta().x()) / 120.0F,
                                         static_cast<float>(wheel->angleDelta().y()) / 120.0F);
                }
                queue_.push_back(q);
                return true;
            }
            case QEvent::NativeGesture: {
                auto* gesture = static_cast<QNativeGestureEvent*>(ev);
                if (gesture->gestureType() == Qt::ZoomNativeGesture) {
                    QueuedEvent q = make(QueuedEvent::Kind::Pinch);
                    q.pinch = static_cast<float>(gesture->value());
                    queue_.push_back(q);
                }
                return true;
            }
            case QEvent::Resize:
                push(QueuedEvent::Kind::Resize);
                break;
            case QEvent::FocusIn:
                push(QueuedEvent::Kind::FocusIn);
                break;
            case QEvent::FocusOut:
                push(QueuedEvent::Kind::FocusOut);
                break;
            default:
                break;
        }
        return QWindow::event(ev);
    }

  private:
    QueuedEvent make(QueuedEvent::Kind kind) const {
        QueuedEvent q{};
        q.kind = kind;
        q.window = entity_;
        return q;
    }
    void push(QueuedEvent::Kind kind) { queue_.push_back(make(kind)); }
    void push_move(QPointF logical) {
        QueuedEvent q = make(QueuedEvent::Kind::MouseMove);
        q.position = glm::dvec2(logical.x(), logical.y());
        queue_.push_back(q);
    }

    std::vector<QueuedEvent>& queue_;
    Entity entity_;
};

struct WindowSlot {
    std::unique_ptr<EngineWindow> window;
    Window applied;  // the component as last applied to or read from the QWindow
    std::optional<SystemCursorIcon> cursor;
    std::optional<glm::dvec2> last_physical_cursor;
};

struct MonitorSlot {
    Entity entity;
    QPointer<QScreen> screen;
};

struct Backend {
    WindowPlugin settings;
    std::vector<QueuedEvent> queue;
    std::unordered_map<Entity, WindowSlot> windows;
    std::vector<MonitorSlot> monitors;
    bool had_window = false;

    ~Backend() { close_all(); }

    void close(WindowSlot& slot) {
        if (!slot.window) {
            return;
        }
        if (auto* ctx = QOpenGLContext::currentContext();
            ctx != nullptr && ctx->surface() == slot.window.get()) {
            ctx->doneCurrent();
        }
        slot.window->destroy();
        slot.window.reset();
    }
    void close_all() {
        for (auto& [e, slot] : windows) {
            close(slot);
        }
        windows.clear();
    }
    QScreen* screen_of(Entity monitor) const {
        for (const auto& m : monitors) {
            if (m.entity == monitor) {
                return m.screen.data();
            }
        }
        return nullptr;
    }
};

/// Resource holding the backend (resources must be movable).
struct QtWindowing {
    std::shared_ptr<Backend> backend;
};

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
        m.refresh_rate_millihertz = static_cast<std::uint32_t>(std::lround(hz * 1000.0));
    }
    m.scale_factor = dpr;
    // Qt reports only the current mode.
    m.video_modes.push_back(VideoMode{glm::uvec2(m.physical_width, m.physical_height),
                                      static_cast<std::uint16_t>(screen.depth()),
                                      m.refresh_rate_millihertz.value_or(0)});
    return m;
}

bool same_monitor(const Monitor& a, const Monitor& b) {
    return a.name == b.name && a.physical_position == b.physical_position &&
           a.physical_width == b.physical_width && a.physical_height == b.physical_height &&
           a.refresh_rate_millihertz == b.refresh_rate_millihertz && a.scale_factor == b.scale_factor;
}

void sync_monitors(World& world, Backend& backend) {
    // Gone screens first: a new QScreen may reuse the address of a deleted one.
    const auto screens = QGuiApplication::screens();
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
            it = std::prev(backend.monitors.end());
        } else if (auto* existing = world.get<Monitor>(it->entity);
                   existing && !same_monitor(*existing, desc)) {
            *existing = std::move(desc);
            world.mark_changed<Monitor>(it->entity);
        }
        const bool is_primary = screen == primary;
        if (is_primary && !world.has<PrimaryMonitor>(it->entity)) {
            world.insert(it->entity, PrimaryMonitor{});
        } else if (!is_primary && world.has<PrimaryMonitor>(it->entity)) {
            world.remove<PrimaryMonitor>(it->entity);
        }
    }
}

void read_window_state(Window& w, QWindow& q) {
    const double dpr = q.devicePixelRatio();
    w.resolution.base_scale_factor = dpr;
    w.resolution.physical_width = static_cast<std::uint32_t>(std::lround(q.width() * dpr));
    w.resolution.physical_height = static_cast<std::uint32_t>(std::lround(q.height() * dpr));
}

void drain_events(World& world, Backend& backend) {
    std::vector<QueuedEvent> events;
    events.swap(backend.queue);
    for (const QueuedEvent& q : events) {
        auto slot_it = backend.windows.find(q.window);
        Window* window = world.get<Window>(q.window);
        if (slot_it == backend.windows.end() || window == nullptr || !slot_it->second.window) {
            continue;
        }
        WindowSlot& slot = slot_it->second;
        switch (q.kind) {
            case QueuedEvent::Kind::Key:
                apply_keyboard_input(world, KeyboardInput{q.key, q.pressed, q.window});
                break;
            case QueuedEvent::Kind::MouseButton:
                apply_mouse_button_input(world, MouseButtonInput{q.button, q.pressed, q.window});
                break;
            case QueuedEvent::Kind::MouseMove: {
                const glm::dvec2 physical = q.position * slot.window->devicePixelRatio();
                std::optional<glm::vec2> delta;
                if (slot.last_physical_cursor) {
                    delta = glm::vec2(physical - *slot.last_physical_cursor);
                    if (*delta != glm::vec2(0.0F)) {
                        apply_mouse_motion(world, *delta);
                    }
                }
                slot.last_physical_cursor = physical;
                window->physical_cursor_position = physical;
                slot.applied.physical_cursor_position = physical;
                world.send_event(CursorMoved{q.window, glm::vec2(q.position), delta});
                break;
            }
            case QueuedEvent::Kind::Leave:
                window->physical_cursor_position.reset();
                slot.applied.physical_cursor_position.reset();
                slot.last_physical_cursor.reset();
                break;
            case QueuedEvent::Kind::Wheel:
                apply_mouse_wheel(world, MouseWheel{q.unit, q.scroll.x, q.scroll.y, q.window});
                break;
            case QueuedEvent::Kind::Pinch:
                apply_pinch(world, q.pinch);
                break;
            case QueuedEvent::Kind::Close:
                world.send_event(WindowCloseRequested{q.window});
                break;
            case QueuedEvent::Kind::Resize: {
                read_window_state(*window, *slot.window);
                slot.applied.resolution = window->resolution;
                world.send_event(WindowResized{q.window, window->width(), window->height()});
                break;
            }
            case QueuedEvent::Kind::FocusIn:
                window->focused = true;
                slot.applied.focused = true;
                break;
            case QueuedEvent::Kind::FocusOut:
                window->focused = false;
                slot.applied.focused = false;
                // Keys held while focus leaves would otherwise stay down for ever.
                world.resource<ButtonInput<KeyCode>>().release_all();
                break;
        }
    }
}

void poll_window_events(World& world) {
    if (!in_qt_loop) {
        QCoreApplication::processEvents();
    }
    auto& backend = *world.resource<QtWindowing>().backend;
    sync_monitors(world, backend);
    drain_events(world, backend);
}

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

Qt::WindowFlags flags_for(const Window& w) {
    Qt::WindowFlags flags = Qt::Window;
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

void apply_geometry(const Backend& backend, EngineWindow& q, const Window& w) {
    if (w.mode.kind == WindowMode::Kind::BorderlessFullscreen) {
        QScreen* screen = resolve_monitor(backend, w.mode.monitor, &q);
        if (screen != nullptr) {
            q.setScreen(screen);
            // Exactly the screen, also without a window manager to honour the full-screen state.
            q.setGeometry(screen->geometry());
        }
        return;
    }
    const double dpr = q.screen() != nullptr ? q.screen()->devicePixelRatio() : 1.0;
    const int lw = static_cast<int>(std::lround(w.resolution.physical_width / dpr));
    const int lh = static_cast<int>(std::lround(w.resolution.physical_height / dpr));
    q.resize(lw, lh);
    if (!w.resizable) {
        q.setMinimumSize(QSize(lw, lh));
        q.setMaximumSize(QSize(lw, lh));
    } else {
        q.setMinimumSize(QSize(0, 0));
        q.setMaximumSize(QSize(16777215, 16777215));
    }
    switch (w.position.kind) {
        case WindowPosition::Kind::Automatic:
            break;
        case WindowPosition::Kind::Centered:
            if (QScreen* screen = resolve_monitor(backend, w.position.monitor, &q)) {
                q.setScreen(screen);
                const QRect g = screen->geometry();
                q.setPosition(g.x() + (g.width() - lw) / 2, g.y() + (g.height() - lh) / 2);
            }
            break;
        case WindowPosition::Kind::At:
            q.setPosition(logical_rect(w.position.physical, 0, 0, dpr).topLeft());
            break;
    }
}

void show(EngineWindow& q, const Window& w) {
    if (!w.visible) {
        q.hide();
    } else if (w.mode.kind == WindowMode::Kind::BorderlessFullscreen) {
        q.showFullScreen();
    } else {
        q.showNormal();
    }
}

void move_cursor(EngineWindow& q, glm::dvec2 physical) {
    const double dpr = q.devicePixelRatio();
    const QPoint local(static_cast<int>(std::lround(physical.x / dpr)),
                       static_cast<int>(std::lround(physical.y / dpr)));
    QCursor::setPos(q.screen(), q.mapToGlobal(local));
}

void create_window(World& world, Backend& backend, Entity e, Window& w) {
    WindowSlot slot;
    slot.window = std::make_unique<EngineWindow>(backend.queue, e);
    EngineWindow& q = *slot.window;
    q.setTitle(QString::fromStdString(w.title));
    q.setFlags(flags_for(w));
    apply_geometry(backend, q, w);
    show(q, w);
    if (w.mode.kind == WindowMode::Kind::BorderlessFullscreen) {
        apply_geometry(backend, q, w);
    }
    if (w.focused) {
        q.requestActivate();
        q.raise();
    }
    // Focus is what the windowing system reports; setting it true later asks for it again.
    w.focused = q.isActive();
    read_window_state(w, q);
    if (w.cursor_request != 0 && w.requested_cursor_position) {
        move_cursor(q, *w.requested_cursor_position);
        slot.last_physical_cursor = w.requested_cursor_position;
    }
    if (const auto* icon = world.get<CursorIcon>(e)) {
        q.setCursor(QCursor(map_cursor(icon->icon)));
        slot.cursor = icon->icon;
    }
    slot.applied = w;
    backend.windows.emplace(e, std::move(slot));
    backend.had_window = true;
}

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
        show(q, w);
        if (w.mode.kind == WindowMode::Kind::BorderlessFullscreen) {
            apply_geometry(backend, q, w);
        }
    }
    if (w.focused && !a.focused) {
        q.requestActivate();
        q.raise();
    }
    if (w.cursor_request != a.cursor_request && w.requested_cursor_position) {
        move_cursor(q, *w.requested_cursor_position);
        // The jump is no motion of the user's mouse.
        slot.last_physical_cursor = w.requested_cursor_position;
        w.physical_cursor_position = w.requested_cursor_position;
    }
    if (const auto* icon = world.get<CursorIcon>(e); icon != nullptr && slot.cursor != icon->icon) {
        q.setCursor(QCursor(map_cursor(icon->icon)));
        slot.cursor = icon->icon;
    }
    const auto cursor = w.physical_cursor_position;
    read_window_state(w, q);
    w.physical_cursor_position = cursor;
    a = w;
}

void close_when_requested(World& world) {
    for (const auto& request : world.read_events<WindowCloseRequested>()) {
        if (world.is_alive(request.window)) {
            world.commands().entity(request.window).despawn();
        }
    }
}

void sync_windows(World& world) {
    auto& backend = *world.resource<QtWindowing>().backend;
    // Windows whose entity or Window component went away.
    for (auto it = backend.windows.begin(); it != backend.windows.end();) {
        if (world.get<Window>(it->first) == nullptr) {
            backend.close(it->second);
            world.send_event(WindowClosed{it->first});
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
            if (backend.had_window && world.query<>(With<PrimaryWindow>{}, With<Window>{}).empty()) {
                world.send_event(AppExit::success());
            }
            return;
    }
}

int qt_runner(App& app) {
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QElapsedTimer clock;
        clock.start();
        app.update();
        if (app.should_exit()) {
            loop.quit();
            return;
        }
        // Pace to the fastest screen when swapping does not block.
        double hz = 60.0;
        for (QScreen* s : QGuiApplication::screens()) {
            hz = std::max(hz, s->refreshRate());
        }
        const auto budget = static_cast<qint64>(1000.0 / hz);
        timer.start(static_cast<int>(std::max<qint64>(0, budget - clock.elapsed())));
    });
    timer.start(0);
    in_qt_loop = true;
    loop.exec();
    in_qt_loop = false;
    return app.should_exit() ? app.should_exit()->code : 0;
}

}  // namespace

namespace qt {

QWindow* window_of(World& world, Entity window) {
    auto* res = world.get_resource<QtWindowing>();
    if (res == nullptr) {
        return nullptr;
    }
    auto it = res->backend->windows.find(window);
    return it == res->backend->windows.end() ? nullptr : it->second.window.get();
}

QSurfaceFormat surface_format() {
    QSurfaceFormat f;
    f.setRenderableType(QSurfaceFormat::OpenGL);
    f.setVersion(3, 3);
    f.setProfile(QSurfaceFormat::CoreProfile);
    f.setDepthBufferSize(24);
    f.setAlphaBufferSize(0);
    f.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    f.setSwapInterval(1);
    return f;
}

void ensure_application() {
    if (QGuiApplication::instance() != nullptr) {
        return;
    }
    static int argc = 1;
    static char name[] = "engine";
    static char* argv[] = {name, nullptr};
    // Lives until the process ends: Qt objects of every App in the process need it.
    auto* app = new QGuiApplication(argc, argv);  // NOLINT(cppcoreguidelines-owning-memory)
    app->setQuitOnLastWindowClosed(false);
}

}  // namespace qt

void WindowPlugin::build(App& app) const {
    qt::ensure_application();
    app.add_event<WindowCloseRequested>();
    app.add_event<WindowClosed>();
    app.add_event<WindowResized>();
    app.add_event<CursorMoved>();
    internal::register_input(app);

    auto backend = std::make_shared<Backend>();
    backend->settings = *this;
    app.insert_resource(QtWindowing{backend});
    if (primary_window) {
        app.world().spawn(*primary_window, PrimaryWindow{});
    }
    app.add_systems(Stage::PreUpdate, system(poll_window_events, "poll_window_events"));
    if (close_when_requested) {
        app.add_systems(Stage::PostUpdate, system(engine::close_when_requested, "close_when_requested"));
    }
    app.add_systems(Stage::PostUpdate, system(sync_windows, "sync_windows"));
    app.add_systems(Stage::PostUpdate, system(exit_on_closed, "exit_on_closed"));
    app.set_runner(qt_runner);
    app.on_teardown([](App& a) {
        if (auto* res = a.world().get_resource<QtWindowing>()) {
            res->backend->close_all();
        }
    });
}

std::size_t open_window_count(App& app) {
    auto* res = app.world().get_resource<QtWindowing>();
    return res == nullptr ? 0 : res->backend->windows.size();
}

std::uint64_t native_window_id(App& app, Entity window) {
    QWindow* q = qt::window_of(app.world(), window);
    return q == nullptr ? 0 : static_cast<std::uint64_t>(q->winId());
}

void process_window_events() {
    QCoreApplication::processEvents();
}

}  // namespace engine
