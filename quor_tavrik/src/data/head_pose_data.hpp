// The head orientation fused from the glasses' gyroscope and accelerometer: a direction-cosine-matrix
// filter with a Kalman correction of the tilt and an estimate of the gyroscope's bias.
#pragma once

#include <array>
#include <mutex>

#include <glm/vec3.hpp>

namespace quor_tavrik {

/// Tuning of the filter. Variances are per second of the step (scaled by dt squared).
struct DcmParameters {
    float gravity = 9.81F;                   ///< m/s^2
    float dcm_process_variance = 0.01F;      ///< how far the tilt may drift per step (0.1^2)
    float bias_process_variance = 1e-8F;     ///< how fast the gyroscope bias may wander (0.0001^2)
    float accelerometer_variance = 0.25F;    ///< noise of a resting accelerometer (0.5^2)
    float acceleration_weight = 100.0F;      ///< trust lost per (m/s^2)^2 of non-gravity acceleration (10^2)
    float initial_dcm_variance = 1.0F;
    float initial_bias_variance = 0.01F;
};

/// Direction-cosine-matrix fusion filter for a six-axis IMU.
///
/// State: the DCM's third row (gravity's direction in the sensor frame) and the gyroscope bias, both
/// in a Kalman filter whose measurement is the accelerometer; the first row is carried along by the
/// gyroscope and kept orthogonal to the third, which gives the yaw (no magnetometer: it drifts).
/// Angles: yaw about the sensor's z axis, pitch = -asin(row3.x), roll = atan2(row3.y, row3.z), radians;
/// a fresh filter reports all three as 0. A zero accelerometer reading is no measurement: the step only
/// integrates the gyroscope.
class DcmFilter {
public:
    explicit DcmFilter(const DcmParameters& parameters = {});

    /// One step: gyroscope in rad/s, accelerometer in m/s^2, dt in seconds.
    void update(const glm::vec3& gyroscope, const glm::vec3& accelerometer, float dt);
    /// Yaw, pitch, roll in radians.
    [[nodiscard]] std::array<float, 3> euler_angles() const;
    /// The estimated gyroscope bias, rad/s.
    [[nodiscard]] glm::vec3 gyroscope_bias() const { return {x_[3], x_[4], x_[5]}; }

private:
    DcmParameters p_;
    std::array<float, 6> x_{0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 0.0F};
    std::array<float, 36> covariance_{};
    glm::vec3 first_row_{1.0F, 0.0F, 0.0F};
};

/// The fused head orientation: the filter and its latest angles (yaw, pitch, roll, radians).
struct HeadPoseData {
    DcmFilter filter;
    std::array<float, 3> angles = filter.euler_angles();

    /// Fuses one sample and stores the filter's angles.
    void update(const glm::vec3& gyroscope, const glm::vec3& accelerometer, float dt);
    /// Fuses one sample and stores the filter's yaw and roll with `pitch` in place of its pitch.
    void update_with_pitch(const glm::vec3& gyroscope, const glm::vec3& accelerometer, float dt, float pitch);
};

/// The head orientation behind its lock, shared by the glasses thread, the input controller and the
/// fixed-rate camera system.
struct SharedHeadPose {
    std::mutex mutex;
    HeadPoseData pose;
};

}  // namespace quor_tavrik
