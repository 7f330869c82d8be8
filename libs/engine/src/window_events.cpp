// The windowing system's events: each window queues what Qt delivers to it, and once per frame the
// queue is drained into the world's input resources and window events.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>

#include "qt_backend.hpp"
#include "windowing.hpp"

namespace engine::qt {

// Turns what Qt delivers into queued records and applies them to the world at one point of the
// frame. EngineWindow::event runs whenever Qt delivers something and appends to the vector it was
// given by reference, which must therefore outlive the window. poll_window_events then lets Qt
// deliver what is waiting, brings the monitors up to date and has drain_events apply the records
// in arrival order. Positions are queued in logical units and scaled while draining. Requests to
// draw again bypass the queue and only set a flag that take_redraw_request clears.
EngineWindow::EngineWindow(std::vector<QueuedEvent>& queue, Entity entity) : queue_(queue), entity_(entity) {
    setSurfaceType(QSurface::OpenGLSurface);
    setFormat(surface_format());
}

bool EngineWindow::event(QEvent* ev) {
    switch (ev->type()) {
        case QEvent::Close:
            // The program decides; closing happens when the entity is despawned.
            ev->ignore();
            push(QueuedEvent::Kind::Close);
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(ev);
            // Repeats of a held key are swallowed, so holding it queues one press and letting go
            // one release.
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
            // The position goes in ahead of the button, so the cursor is already right when the
            // click is applied, even if no move came first.
            push_move(mouse->position());
            // A button without a mapping still moves the cursor but queues no click.
            if (auto b = map_button(mouse->button())) {
                QueuedEvent q = make(QueuedEvent::Kind::MouseButton);
                q.button = *b;
                // Qt delivers a double click in place of the second press, so it counts as one:
                // press, release, double click, release gives true, false, true, false.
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
            // Devices that report pixels keep that precision. Otherwise the angle counts in steps
            // of 120 for one notch, so 120 becomes 1.0 line and 60 becomes 0.5.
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
        case QEvent::Expose:
            redraw_requested_ = true;
            break;
        case QEvent::Resize:
            redraw_requested_ = true;
            // The record carries no size; draining reads the size the window has by then.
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
    // Only the cases that break get here and receive QWindow's own handling as well; those that
    // return true end above.
    return QWindow::event(ev);
}

QueuedEvent EngineWindow::make(QueuedEvent::Kind kind) const {
    QueuedEvent q{};
    q.kind = kind;
    q.window = entity_;
    return q;
}

void EngineWindow::push(QueuedEvent::Kind kind) {
    queue_.push_back(make(kind));
}

void EngineWindow::push_move(QPointF logical) {
    QueuedEvent q = make(QueuedEvent::Kind::MouseMove);
    q.position = glm::dvec2(logical.x(), logical.y());
    queue_.push_back(q);
}

namespace {

void drain_events(World& world, Backend& backend) {
    std::vector<QueuedEvent> events;
    // Taking the whole queue first means an event that arrives during the loop waits for the next
    // drain and cannot invalidate the iteration.
    events.swap(backend.queue);
    for (const QueuedEvent& q : events) {
        auto slot_it = backend.windows.find(q.window);
        Window* window = world.get<Window>(q.window);
        // A window can go away between queuing and draining; its leftover events are dropped.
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
                // Logical (10, 20) at a ratio of 1.5 becomes physical (15, 30).
                const glm::dvec2 physical = q.position * slot.window->devicePixelRatio();
                std::optional<glm::vec2> delta;
                // There is no previous position at first or after a Leave, so coming back in at
                // another edge does not count as motion.
                if (slot.last_physical_cursor) {
                    delta = glm::vec2(physical - *slot.last_physical_cursor);
                    // A click without movement queues the same position again; that sends
                    // CursorMoved with a zero delta but adds no motion.
                    if (*delta != glm::vec2(0.0F)) {
                        apply_mouse_motion(world, *delta);
                    }
                }
                slot.last_physical_cursor = physical;
                window->physical_cursor_position = physical;
                // The slot's copy follows the component, so a position reported by Qt leaves no
                // difference between the two.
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
                // The component is refreshed before the event is sent, so width() and height()
                // already give the new size.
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

}  // namespace

void poll_window_events(World& world) {
    // Inside the runner this code is itself called from Qt's event loop, which delivers the events
    // between frames.
    if (!in_qt_loop()) {
        QCoreApplication::processEvents();
    }
    auto& backend = *world.resource<QtWindowing>().backend;
    sync_monitors(world, backend);
    drain_events(world, backend);
}

}  // namespace engine::qt
