// The fused head orientation shared by the glasses thread, the input controller and the camera:
// the fusion filter and its latest angles.
#pragma once

#include <array>
#include <glm/vec3.hpp>

#include "optrik/dcm_filter.hpp"

namespace optrik {

/// The filter (default parameters) and its latest angles, yaw, pitch, roll in radians. The owner
/// keeps it behind one mutex.
struct HeadPoseData {
    DcmFilter filter{};
    std::array<float, 3> angles = filter.euler_angles();

    /// Fuses one sample and stores the filter's angles.
    void update(const glm::vec3& gyroscope, const glm::vec3& accelerometer, float dt);
    /// Fuses one sample and stores the filter's yaw and roll with `pitch` in place of its pitch
    /// (the filter keeps its own pitch).
    void update_with_pitch(const glm::vec3& gyroscope, const glm::vec3& accelerometer, float dt, float pitch);
};

}  // namespace optrik
