// Camera and screen control: moves the selected screen, or the camera when none is selected, from the
// keyboard, mouse and trackpad once per frame.
#pragma once

#include <glm/vec3.hpp>

#include "engine/app.hpp"
#include "engine/input.hpp"
#include "rules/input_rules.hpp"

namespace quor_tavrik {

/// Component of the camera and of every screen; only `velocity` ever changes.
struct InputController {
    engine::KeyCode forward_key = engine::KeyCode::KeyW;
    engine::KeyCode back_key = engine::KeyCode::KeyS;
    engine::KeyCode left_key = engine::KeyCode::KeyA;
    engine::KeyCode right_key = engine::KeyCode::KeyD;
    engine::KeyCode up_key = engine::KeyCode::KeyE;
    engine::KeyCode down_key = engine::KeyCode::KeyQ;
    engine::KeyCode run_key = engine::KeyCode::ShiftLeft;
    engine::MouseButton drag_button = engine::MouseButton::Left;
    engine::MouseButton rotate_button = engine::MouseButton::Right;
    float sensitivity = 1.0F;
    float walk_speed = 5.0F;
    float run_speed = 15.0F;
    float friction = 0.5F;
    /// Right, up, forward; units per second.
    glm::vec3 velocity{0.0F};
};

/// Adds run_input_controller to the per-frame update stage.
struct InputControllerPlugin {
    void build(engine::App& app) const;
};

/// Moves the frame's target entity; see input_rules for the rules.
void run_input_controller(engine::World& world);

}  // namespace quor_tavrik
