// Direction-cosine-matrix fusion filter for a six-axis IMU: the gyroscope carries the DCM, a Kalman
// filter corrects its tilt row from the accelerometer and estimates the gyroscope's bias.
#pragma once

#include <array>
#include <glm/vec3.hpp>

namespace optrik {

/// Tuning of the filter. Noise values are variances; the process ones grow with dt squared.
struct DcmParameters {
    float gravity = 9.81F;                 ///< m/s^2
    float dcm_process_variance = 0.01F;    ///< drift of the tilt row per step
    float bias_process_variance = 1e-8F;   ///< wander of the gyroscope bias
    float accelerometer_variance = 0.25F;  ///< noise of a resting accelerometer
    float acceleration_weight = 100.0F;    ///< extra distrust per (m/s^2)^2 of non-gravity acceleration
    float initial_dcm_variance = 1.0F;
    float initial_bias_variance = 0.01F;
};

/// The filter. State: the DCM's third row (gravity's direction in the sensor frame) and the gyroscope
/// bias, estimated together; the first row is carried by the gyroscope and kept orthogonal to the
/// third, and gives the yaw (no magnetometer: it drifts).
///
/// Angles, radians (Z-Y-X convention): yaw = atan2(row2.x, row1.x) about the sensor z axis,
/// pitch = -asin(row3.x), roll = atan2(row3.y, row3.z).
/// A fresh filter reports 0, 0, 0. A zero accelerometer reading is no measurement: the step then
/// only integrates the gyroscope.
class DcmFilter {
  public:
    explicit DcmFilter(DcmParameters parameters = {});

    /// One step: gyroscope in rad/s, accelerometer in m/s^2, dt in seconds. A step whose result is not
    /// finite leaves the filter as it was.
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

}  // namespace optrik
