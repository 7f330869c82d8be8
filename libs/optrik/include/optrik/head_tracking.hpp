// The glasses thread's time-step rule between samples and the mapping of the fused angles onto the
// camera's rotation; pure math, no locks.
#pragma once

#include <cstdint>
#include <glm/gtc/quaternion.hpp>
#include <optional>

namespace optrik {

/// The step in seconds from a sample stamped `previous_us` to one stamped `current_us` (microseconds):
/// the wrapping u64 difference as a float over 1e6, given only when strictly between 0 and 0.1.
/// None without a previous sample.
[[nodiscard]] std::optional<float> sample_dt(std::optional<std::uint64_t> previous_us,
                                             std::uint64_t current_us);

/// The same rule with the reference kept: every sample becomes the next one's reference, used or not.
class SampleClock {
  public:
    [[nodiscard]] std::optional<float> step(std::uint64_t timestamp_us);

  private:
    std::optional<std::uint64_t> previous_{};
};

/// The camera's rotation for the filter's angles: intrinsic Euler Y, X, Z with yaw about Y,
/// -roll about X and pitch about Z.
[[nodiscard]] glm::quat camera_rotation(float yaw, float pitch, float roll);

}  // namespace optrik
