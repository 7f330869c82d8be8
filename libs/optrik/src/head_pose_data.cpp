// The shared head orientation's two update operations.
#include "optrik/head_pose_data.hpp"

namespace optrik {

// Feeds one sample to the filter, then refreshes the stored angles from it, so the angles reflect
// the latest update.
void HeadPoseData::update(const glm::vec3& gyroscope, const glm::vec3& accelerometer, float dt) {
    filter.update(gyroscope, accelerometer, dt);
    angles = filter.euler_angles();
}

void HeadPoseData::update_with_pitch(const glm::vec3& gyroscope, const glm::vec3& accelerometer, float dt,
                                     float pitch) {
    filter.update(gyroscope, accelerometer, dt);
    angles = filter.euler_angles();
    // Only the stored angle is replaced; the filter keeps its own pitch estimate.
    angles[1] = pitch;
}

}  // namespace optrik
