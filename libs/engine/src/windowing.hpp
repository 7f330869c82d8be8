// The Qt windowing backend's shared state: the event queue the windows fill, the window and monitor
// slots, and the functions its files (codes, window events, monitors, windows, runner) lend each other.
#pragma once

#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "engine/input.hpp"
#include "engine/window.hpp"

class QKeyEvent;

namespace engine::qt {

/// One event of the windowing system, queued by a window until the next frame drains it.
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

/// A window of the engine: hands the windowing system's events to the backend's queue.
class EngineWindow final : public QWindow {
  public:
    EngineWindow(std::vector<QueuedEvent>& queue, Entity entity);

    /// Whether the window was exposed or resized since the last call (see qt::take_redraw_request).
    [[nodiscard]] bool take_redraw_request() { return std::exchange(redraw_requested_, false); }

  protected:
    bool event(QEvent* ev) override;

  private:
    [[nodiscard]] QueuedEvent make(QueuedEvent::Kind kind) const;
    void push(QueuedEvent::Kind kind);
    void push_move(QPointF logical);

    std::vector<QueuedEvent>& queue_;
    Entity entity_;
    bool redraw_requested_ = true;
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

    void close(WindowSlot& slot);
    void close_all();
    [[nodiscard]] QScreen* screen_of(Entity monitor) const;
};

/// Resource holding the backend (resources must be movable).
struct QtWindowing {
    std::shared_ptr<Backend> backend;
};

// codes.cpp
[[nodiscard]] KeyCode map_key(const QKeyEvent& e);
[[nodiscard]] std::optional<MouseButton> map_button(Qt::MouseButton b);
[[nodiscard]] Qt::CursorShape map_cursor(SystemCursorIcon icon);

// window_events.cpp
/// PreUpdate: lets Qt deliver what it has (outside the runner), follows the screens, drains the queue.
void poll_window_events(World& world);

// monitors.cpp
void sync_monitors(World& world, Backend& backend);
/// The screen a selection names; the primary one where it names none that exists.
[[nodiscard]] QScreen* resolve_monitor(const Backend& backend, const MonitorSelection& sel,
                                       const QWindow* current);

// windows.cpp
/// Copies the QWindow's size and scale into the component.
void read_window_state(Window& w, QWindow& q);
void close_when_requested(World& world);
void sync_windows(World& world);
void exit_on_closed(World& world);

// runner.cpp
/// Ticks the app's frames from a timer inside Qt's event loop until it asks to exit.
int runner(App& app);
/// Whether the runner's event loop is running (it delivers Qt's events itself).
[[nodiscard]] bool in_qt_loop();

}  // namespace engine::qt
