// The glasses thread's time-step rule and the camera's rotation from the fused angles.
#include "optrik/head_tracking.hpp"

#include <glm/gtc/quaternion.hpp>

namespace optrik {

std::optional<float> sample_dt(std::optional<std::uint64_t> previous_us, std::uint64_t current_us) {
    if (!previous_us) return std::nullopt;
    // Unsigned on purpose: a stamp that goes backwards wraps to a huge step and is skipped.
    const std::uint64_t difference = current_us - *previous_us;
    const float dt = static_cast<float>(difference) / 1'000'000.0F;
    if (dt > 0.0F && dt < 0.1F) return dt;
    return std::nullopt;
}

std::optional<float> SampleClock::step(std::uint64_t timestamp_us) {
    const auto dt = sample_dt(previous_, timestamp_us);
    previous_ = timestamp_us;
    return dt;
}

glm::quat camera_rotation(float yaw, float pitch, float roll) {
    const glm::quat about_y = glm::angleAxis(yaw, glm::vec3(0.0F, 1.0F, 0.0F));
    const glm::quat about_x = glm::angleAxis(-roll, glm::vec3(1.0F, 0.0F, 0.0F));
    const glm::quat about_z = glm::angleAxis(pitch, glm::vec3(0.0F, 0.0F, 1.0F));
    return about_y * about_x * about_z;
}

}  // namespace optrik
