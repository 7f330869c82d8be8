// The rules by which keyboard, mouse and trackpad move the camera or the selected screen in one frame.
// Free of the engine: the plugin gathers the frame's input into an InputFrame and applies the outcome.
#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <optional>
#include <vector>

namespace quor_tavrik {

/// The tunable part of an InputController.
struct ControllerTuning {
    float sensitivity = 1.0F;
    float walk_speed = 5.0F;
    float run_speed = 15.0F;
    float friction = 0.5F;
};

/// The input of one frame, already resolved against the controller's keys and buttons.
struct InputFrame {
    bool forward = false, back = false, left = false, right = false, up = false, down = false;
    bool run = false;
    bool drag_button_held = false;
    bool rotate_button_held = false;
    bool left_released = false;
    bool right_released = false;
    glm::vec2 motion{0.0F};  ///< accumulated mouse motion (dx, dy)
    float scroll = 0.0F;     ///< vertical scroll of the frame
    bool scroll_in_pixels = false;
    std::vector<float> pinches{};
    float dt = 0.0F;  ///< seconds
};

/// What is moved: the selected screen or, with none selected, the camera.
enum class ControlTarget { Screen, Camera };

/// Translation and rotation of the moved entity.
struct Pose {
    glm::vec3 translation{0.0F};
    glm::quat rotation{1.0F, 0.0F, 0.0F, 0.0F};
};

/// A synthetic gyroscope reading that turns the view through the head orientation.
struct GyroNudge {
    glm::vec3 gyroscope{0.0F};
    float dt = 0.0F;
};

/// What the frame asks of others than the moved entity.
struct ControlOutcome {
    bool clear_selection = false;
    std::optional<GyroNudge> nudge;
};

/// Turns `rotation` by `angle` radians about a world axis (the new turn applied on the left).
[[nodiscard]] glm::quat turn_world(const glm::quat& rotation, float angle, const glm::vec3& axis);

/// Applies one frame: updates `velocity` (right, up, forward) and `pose`, and says what else to do.
[[nodiscard]] ControlOutcome apply_input(ControlTarget target, const ControllerTuning& tuning,
                                         glm::vec3& velocity, Pose& pose, const InputFrame& input);

}  // namespace quor_tavrik
