// Time steps of IMU samples and the camera's rotation from the head orientation.
#include "plugins/glasses_rules.hpp"

namespace quor_tavrik {

std::optional<float> SampleClock::step(std::uint64_t timestamp_us) {
    std::optional<float> dt;
    if (previous_) {
        const std::uint64_t difference = timestamp_us - *previous_;  // wraps when the stamp goes back
        const float seconds = static_cast<float>(difference) / 1'000'000.0F;
        if (seconds > 0.0F && seconds < 0.1F) {
            dt = seconds;
        }
    }
    previous_ = timestamp_us;
    return dt;
}

glm::quat camera_rotation(float yaw, float pitch, float roll) {
    const glm::quat about_y = glm::angleAxis(yaw, glm::vec3(0.0F, 1.0F, 0.0F));
    const glm::quat about_x = glm::angleAxis(-roll, glm::vec3(1.0F, 0.0F, 0.0F));
    const glm::quat about_z = glm::angleAxis(pitch, glm::vec3(0.0F, 0.0F, 1.0F));
    return about_y * about_x * about_z;
}

}  // namespace quor_tavrik
