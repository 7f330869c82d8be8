// Camera walking, screen pushing, turning, dragging, scrolling and pinching.
#include "rules/input_rules.hpp"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>

namespace quor_tavrik {
namespace {

// Applies one frame of input to the pose of either the camera or a screen. Held keys become three
// signed axes that set or slow the caller's velocity, and then turn, push or move the pose. Mouse
// motion and scrolling follow: for a screen they change the pose directly, while for the camera a
// drag is returned as a gyro nudge and the function ends there. Velocity and pose belong to the
// caller and must be kept between frames for the slowing down to work.
float held(bool key) {
    return key ? 1.0F : 0.0F;
}

const glm::vec3 world_x{1.0F, 0.0F, 0.0F};
const glm::vec3 world_y{0.0F, 1.0F, 0.0F};
const glm::vec3 world_z{0.0F, 0.0F, 1.0F};

}  // namespace

// Multiplying from the left turns about the fixed world axis, whatever way the object already
// faces.
glm::quat turn_world(const glm::quat& rotation, float angle, const glm::vec3& axis) {
    return glm::angleAxis(angle, axis) * rotation;
}

ControlOutcome apply_input(ControlTarget target, const ControllerTuning& tuning, glm::vec3& velocity,
                           Pose& pose, const InputFrame& input) {
    ControlOutcome outcome;
    const bool screen = target == ControlTarget::Screen;
    const bool drag_held = screen && input.drag_button_held;
    const bool rotate_held = screen && input.rotate_button_held;

    const float forward = held(input.forward) - held(input.back);
    const float right = held(input.right) - held(input.left);
    const float up = held(input.up) - held(input.down);

    // Opposite keys cancel to zero and count as no key, which also keeps the zero vector away from
    // normalize.
    if (forward == 0.0F && right == 0.0F && up == 0.0F) {
        velocity *= 1.0F - std::clamp(tuning.friction, 0.0F, 1.0F);
        // The square is compared, so motion stops below a speed of 0.001 instead of fading
        // endlessly.
        if (glm::dot(velocity, velocity) < 0.000001F) {
            velocity = glm::vec3(0.0F);
        }
    } else {
        const float speed = input.run ? tuning.run_speed : tuning.walk_speed;
        // Normalizing keeps diagonals from being faster: right and forward at speed 3 give about
        // 2.12 on each axis.
        velocity = glm::normalize(glm::vec3(right, up, forward)) * speed;
    }

    for (const float amount : input.pinches) {
        pose.translation.z += amount * -1.5F;
    }

    if (rotate_held) {
        if (right != 0.0F) {
            pose.rotation = turn_world(pose.rotation, 0.02F * right, world_y);
        }
        if (forward != 0.0F) {
            pose.rotation = turn_world(pose.rotation, -0.02F * forward, world_x);
        }
        if (up != 0.0F) {
            pose.rotation = turn_world(pose.rotation, 0.02F * up, world_z);
        }
    } else if (screen && forward != 0.0F) {
        pose.translation.z += 0.2F * forward;
    } else {
        pose.translation += pose.rotation * world_x * (velocity.x * input.dt);
        pose.translation += world_y * (velocity.y * input.dt);
        pose.translation += pose.rotation * -world_z * (velocity.z * input.dt);
    }

    const float dx = input.motion.x;
    const float dy = input.motion.y;
    const bool moved = dx != 0.0F || dy != 0.0F;

    if (!screen) {
        // A frame without elapsed time would make an infinite rate and ruin the shared orientation.
        if (moved && input.drag_button_held && input.dt > 0.0F) {
            const float s = tuning.sensitivity * 0.0055555557F;
            // The rate is divided by dt and sent along with dt, so their product depends on the
            // mouse distance and not on the frame time.
            outcome.nudge = GyroNudge{{dy * s / input.dt, 0.0F, -dx * s / input.dt}, input.dt};
        }
        return outcome;
    }

    if (input.left_released || input.right_released) {
        outcome.clear_selection = true;
    }
    if (drag_held && moved) {
        pose.translation.x += 0.02F * dx;
        pose.translation.y -= 0.02F * dy;
    }
    if (rotate_held && moved) {
        // Only the larger movement turns the screen, so a slanted drag does not mix axes; a tie
        // goes to the vertical one, dy.
        if (std::fabs(dx) > std::fabs(dy)) {
            pose.rotation = turn_world(pose.rotation, 0.004F * dx, world_y);
        } else {
            pose.rotation = turn_world(pose.rotation, 0.004F * dy, world_x);
        }
    }
    // Pixel scrolling is scaled down first: 32 pixels become 2, moving the screen by 0.4.
    const float v = input.scroll_in_pixels ? input.scroll * 0.0625F : input.scroll;
    if (v != 0.0F) {
        pose.translation.z += 0.2F * v;
    }
    return outcome;
}

}  // namespace quor_tavrik
