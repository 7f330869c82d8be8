// Where new screens go in the scene and which pixel of a desktop a click on its screen hits.
// Pure rules, kept apart from the engine so they can be checked on their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <optional>
#include <span>

#include "data/frame_format.hpp"

namespace quor_tavrik {

/// Gap between neighbouring screens in world units.
inline constexpr float screen_gap = 0.2F;

/// A new screen stands upright in the world X-Y plane facing +Z: +90 degrees about X.
[[nodiscard]] inline glm::quat upright_screen_rotation() {
    return glm::quat(0.70710677F, 0.70710677F, 0.0F, 0.0F);
}

/// What placement needs to know of one screen already in the scene.
struct ScreenSlot {
    glm::vec3 translation{0.0F};
    PlaneSize plane;
};

/// The screen a new one is put beside: the only screen, or of several the first with the greatest x
/// above 0. When several screens all stand at x <= 0 there is none and all its values count as 0.
[[nodiscard]] ScreenSlot rightmost_screen(std::span<const ScreenSlot> screens);

/// The translation of a new screen beside `rightmost`: its full width plus the gap to the right.
[[nodiscard]] glm::vec3 beside(const ScreenSlot& rightmost);

/// Whole milliseconds of a click, as the limit compares them.
[[nodiscard]] std::int64_t click_millis(std::chrono::nanoseconds duration);

/// Clicks longer than this are not taken as a wish to move the pointer.
inline constexpr std::int64_t longest_click_ms = 200;

/// The pixel of the captured frame under a hit at world (hx, hy) on a screen created at `origin`
/// (the position given at creation, not where the screen stands now). Origin at the frame's top left.
[[nodiscard]] glm::vec2 click_pixel(glm::vec2 hit, glm::vec2 origin, PlaneSize plane, FrameSize frame);

}  // namespace quor_tavrik
