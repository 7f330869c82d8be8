// Input resources and events, cleared at the start of each frame and fed by the window backend.
#include "engine/input.hpp"

#include "engine/app.hpp"
#include "input_registration.hpp"

namespace engine {

namespace {
// Motion and scroll are sums over one frame, so both are replaced by fresh values here; otherwise
// apply_mouse_motion and apply_mouse_wheel would add to the previous frame's total.
void begin_input_frame(World& world) {
    world.resource<ButtonInput<KeyCode>>().clear();
    world.resource<ButtonInput<MouseButton>>().clear();
    world.resource<AccumulatedMouseMotion>() = AccumulatedMouseMotion{};
    world.resource<AccumulatedMouseScroll>() = AccumulatedMouseScroll{};
}
}  // namespace

namespace internal {
void register_input(App& app) {
    app.init_resource<ButtonInput<KeyCode>>();
    app.init_resource<ButtonInput<MouseButton>>();
    app.init_resource<AccumulatedMouseMotion>();
    app.init_resource<AccumulatedMouseScroll>();
    app.add_event<KeyboardInput>();
    app.add_event<MouseButtonInput>();
    app.add_event<MouseMotion>();
    app.add_event<MouseWheel>();
    app.add_event<PinchGesture>();
}
}  // namespace internal

void InputPlugin::build(App& app) const {
    internal::register_input(app);
    // Motion or scroll applied earlier in the frame than this system is wiped from the accumulated
    // resources before later stages can read it.
    app.add_systems(Stage::First, system(begin_input_frame, "begin_input_frame"));
}

// The key state changes before the event goes out, so both describe the same press or release.
void apply_keyboard_input(World& world, const KeyboardInput& input) {
    auto& keys = world.resource<ButtonInput<KeyCode>>();
    if (input.pressed) {
        keys.press(input.key_code);
    } else {
        keys.release(input.key_code);
    }
    world.send_event(input);
}

void apply_mouse_button_input(World& world, const MouseButtonInput& input) {
    auto& buttons = world.resource<ButtonInput<MouseButton>>();
    if (input.pressed) {
        buttons.press(input.button);
    } else {
        buttons.release(input.button);
    }
    world.send_event(input);
}

void apply_mouse_motion(World& world, glm::vec2 delta) {
    world.resource<AccumulatedMouseMotion>().delta += delta;
    world.send_event(MouseMotion{delta});
}

// The running total takes the unit of the latest event: 2 lines followed by 8 pixels gives 2 * 16
// + 8 = 40 pixels, and 32 pixels followed by 1 line gives 32 / 16 + 1 = 3 lines. The event itself
// keeps its own unit.
void apply_mouse_wheel(World& world, const MouseWheel& wheel) {
    auto& acc = world.resource<AccumulatedMouseScroll>();
    // A zero total needs no conversion and simply adopts the new unit.
    if (acc.unit != wheel.unit && acc.delta != glm::vec2(0.0F)) {
        // Mixed units in one frame: lines weigh as 16 pixels.
        acc.delta = wheel.unit == MouseScrollUnit::Pixel ? acc.delta * 16.0F : acc.delta / 16.0F;
    }
    acc.unit = wheel.unit;
    acc.delta += glm::vec2(wheel.x, wheel.y);
    world.send_event(wheel);
}

void apply_pinch(World& world, float delta) {
    world.send_event(PinchGesture{delta});
}

}  // namespace engine
