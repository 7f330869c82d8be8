// The glasses thread's time-step rule and the mapping of the head orientation to the camera's rotation.
#pragma once

#include <cstdint>
#include <optional>

#include <glm/gtc/quaternion.hpp>

namespace quor_tavrik {

/// Time steps between IMU samples from their microsecond stamps.
class SampleClock {
public:
    /// The step in seconds from the previous sample to one stamped `timestamp_us`, when it is worth
    /// fusing (strictly between 0 and 0.1 s); none for the first sample, equal stamps, gaps and stamps that
    /// go backwards (they wrap to a huge difference). Every sample becomes the next one's reference.
    [[nodiscard]] std::optional<float> step(std::uint64_t timestamp_us);

private:
    std::optional<std::uint64_t> previous_;
};

/// The camera's rotation for the filter's angles: Euler order Y, X, Z with yaw about the vertical, the
/// negated roll about X and the pitch about Z.
[[nodiscard]] glm::quat camera_rotation(float yaw, float pitch, float roll);

}  // namespace quor_tavrik
