// Keyboard, mouse and touchpad input: button state with just-pressed and just-released per frame,
// motion and scroll accumulated over the frame, and pinch gestures.
#pragma once

#include <algorithm>
#include <cstdint>
#include <glm/vec2.hpp>
#include <initializer_list>
#include <set>

#include "engine/entity.hpp"

namespace engine {

class App;
class World;

/// Keys by their position on a US layout.
enum class KeyCode {
    Unidentified,
    KeyA,
    KeyB,
    KeyC,
    KeyD,
    KeyE,
    KeyF,
    KeyG,
    KeyH,
    KeyI,
    KeyJ,
    KeyK,
    KeyL,
    KeyM,
    KeyN,
    KeyO,
    KeyP,
    KeyQ,
    KeyR,
    KeyS,
    KeyT,
    KeyU,
    KeyV,
    KeyW,
    KeyX,
    KeyY,
    KeyZ,
    Digit0,
    Digit1,
    Digit2,
    Digit3,
    Digit4,
    Digit5,
    Digit6,
    Digit7,
    Digit8,
    Digit9,
    Space,
    Enter,
    Escape,
    Tab,
    Backspace,
    Delete,
    Insert,
    Home,
    End,
    PageUp,
    PageDown,
    ArrowLeft,
    ArrowRight,
    ArrowUp,
    ArrowDown,
    ShiftLeft,
    ShiftRight,
    ControlLeft,
    ControlRight,
    AltLeft,
    AltRight,
    SuperLeft,
    SuperRight,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Minus,
    Equal,
    Comma,
    Period,
    Slash,
    Semicolon,
    Quote,
    BracketLeft,
    BracketRight,
    Backslash,
    Backquote,
};

enum class MouseButton { Left, Right, Middle, Back, Forward };

/// Held buttons plus what changed in this frame. Resources ButtonInput<KeyCode> and
/// ButtonInput<MouseButton>.
template <class T>
class ButtonInput {
  public:
    void press(T b) {
        if (pressed_.insert(b).second) {
            just_pressed_.insert(b);
        }
    }
    void release(T b) {
        if (pressed_.erase(b) > 0) {
            just_released_.insert(b);
        }
    }
    void release_all() {
        for (T b : pressed_) {
            just_released_.insert(b);
        }
        pressed_.clear();
    }
    [[nodiscard]] bool pressed(T b) const { return pressed_.contains(b); }
    [[nodiscard]] bool just_pressed(T b) const { return just_pressed_.contains(b); }
    [[nodiscard]] bool just_released(T b) const { return just_released_.contains(b); }
    [[nodiscard]] bool any_pressed(std::initializer_list<T> bs) const {
        return std::any_of(bs.begin(), bs.end(), [&](T b) { return pressed(b); });
    }
    [[nodiscard]] bool any_just_pressed(std::initializer_list<T> bs) const {
        return std::any_of(bs.begin(), bs.end(), [&](T b) { return just_pressed(b); });
    }
    [[nodiscard]] bool any_just_released(std::initializer_list<T> bs) const {
        return std::any_of(bs.begin(), bs.end(), [&](T b) { return just_released(b); });
    }
    [[nodiscard]] const std::set<T>& get_pressed() const { return pressed_; }
    /// Forgets this frame's changes; done at the start of every frame.
    void clear() {
        just_pressed_.clear();
        just_released_.clear();
    }
    /// Forgets everything.
    void reset_all() {
        pressed_.clear();
        clear();
    }

  private:
    std::set<T> pressed_{};
    std::set<T> just_pressed_{};
    std::set<T> just_released_{};
};

/// Event: the pointer moved by this many physical pixels.
struct MouseMotion {
    glm::vec2 delta{0.0F};
};

/// Whether a scroll counts lines (a wheel) or pixels (a touchpad).
enum class MouseScrollUnit { Line, Pixel };

/// Event: one scroll.
struct MouseWheel {
    MouseScrollUnit unit = MouseScrollUnit::Line;
    float x = 0.0F;
    float y = 0.0F;
    Entity window{};
};

/// Event: a touchpad pinch; positive when the fingers spread (zoom in).
struct PinchGesture {
    float delta = 0.0F;
};

/// Resource: mouse motion summed over the frame.
struct AccumulatedMouseMotion {
    glm::vec2 delta{0.0F};
};

/// Resource: scroll summed over the frame, in the unit of the frame's last scroll.
struct AccumulatedMouseScroll {
    MouseScrollUnit unit = MouseScrollUnit::Line;
    glm::vec2 delta{0.0F};
};

/// Event: a key changed state in a window.
struct KeyboardInput {
    KeyCode key_code = KeyCode::Unidentified;
    bool pressed = false;
    Entity window{};
};

/// Event: a mouse button changed state in a window.
struct MouseButtonInput {
    MouseButton button = MouseButton::Left;
    bool pressed = false;
    Entity window{};
};

/// Inserts the input resources and events and, in the First stage, clears the previous frame's
/// changes. The window plugin feeds them from the windowing system in the pre-update stage.
struct InputPlugin {
    void build(App& app) const;
};

/// Applies one input event to the resources and events (what the window backend does; tests use
/// it to simulate input).
void apply_keyboard_input(World& world, const KeyboardInput& input);
void apply_mouse_button_input(World& world, const MouseButtonInput& input);
void apply_mouse_motion(World& world, glm::vec2 delta);
void apply_mouse_wheel(World& world, const MouseWheel& wheel);
void apply_pinch(World& world, float delta);

}  // namespace engine
