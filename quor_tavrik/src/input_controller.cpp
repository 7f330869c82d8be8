// Gathering the frame's input for the controller rules and applying their outcome.
#include "input_controller.hpp"

#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "resources.hpp"

namespace quor_tavrik {

// Runs once per frame and turns keyboard, mouse and trackpad state into movement of one entity. It
// gathers an InputFrame, lets apply_input work on a local pose and the stored velocity, then
// writes back what changed. The outcome can also end the screen selection or turn the shared head
// orientation, which glasses_event_system later copies to the cameras.
void InputControllerPlugin::build(engine::App& app) const {
    app.add_systems(engine::Stage::Update, engine::system(run_input_controller, "run_input_controller"));
}

void run_input_controller(engine::World& world) {
    auto& state = world.resource<AppState>();
    // The pinches of the frame are read whatever happens, so none is taken for a later frame.
    const auto pinches = world.read_events<engine::PinchGesture>();

    // A selected screen takes the input away from the camera. With neither, as before the first
    // window opens, the frame does nothing.
    std::optional<engine::Entity> target = state.selected_screen;
    const ControlTarget kind = target ? ControlTarget::Screen : ControlTarget::Camera;
    if (!target) {
        target = state.camera;
    }
    if (!target) {
        return;
    }
    auto* transform = world.get<engine::Transform>(*target);
    auto* controller = world.get<InputController>(*target);
    if (transform == nullptr || controller == nullptr) {
        return;
    }

    const auto& keys = world.resource<engine::ButtonInput<engine::KeyCode>>();
    const auto& mouse = world.resource<engine::ButtonInput<engine::MouseButton>>();
    const auto& scroll = world.resource<engine::AccumulatedMouseScroll>();
    InputFrame input;
    input.forward = keys.pressed(controller->forward_key);
    input.back = keys.pressed(controller->back_key);
    input.left = keys.pressed(controller->left_key);
    input.right = keys.pressed(controller->right_key);
    input.up = keys.pressed(controller->up_key);
    input.down = keys.pressed(controller->down_key);
    input.run = keys.pressed(controller->run_key);
    input.drag_button_held = mouse.pressed(controller->drag_button);
    input.rotate_button_held = mouse.pressed(controller->rotate_button);
    input.left_released = mouse.just_released(engine::MouseButton::Left);
    input.right_released = mouse.just_released(engine::MouseButton::Right);
    input.motion = world.resource<engine::AccumulatedMouseMotion>().delta;
    // The unit goes along with the vertical amount because a scroll of 3 lines and one of 3 pixels
    // are different distances.
    input.scroll = scroll.delta.y;
    input.scroll_in_pixels = scroll.unit == engine::MouseScrollUnit::Pixel;
    for (const auto& pinch : pinches) {
        input.pinches.push_back(pinch.delta);
    }
    input.dt = world.resource<engine::Time>().delta_secs();

    const ControllerTuning tuning{controller->sensitivity, controller->walk_speed, controller->run_speed,
                                  controller->friction};
    Pose pose{transform->translation, transform->rotation};
    const ControlOutcome outcome = apply_input(kind, tuning, controller->velocity, pose, input);
    // Writing only on a difference keeps an idle frame from marking the transform as changed.
    if (pose.translation != transform->translation || pose.rotation != transform->rotation) {
        transform->translation = pose.translation;
        transform->rotation = pose.rotation;
        world.mark_changed<engine::Transform>(*target);
    }
    // Cleared after the move, so the screen still gets this frame's motion and the camera takes
    // over from the next one.
    if (outcome.clear_selection) {
        state.selected_screen.reset();
    }
    if (outcome.nudge) {
        // The turn goes into the filter under its lock, since the glasses thread shares it. A
        // rotation written straight to the camera's transform would be overwritten at the next
        // fixed step.
        const std::lock_guard lock(state.head_pose->mutex);
        state.head_pose->pose.update_with_pitch(outcome.nudge->gyroscope, glm::vec3(0.0F), outcome.nudge->dt,
                                                0.0F);
    }
}

}  // namespace quor_tavrik
