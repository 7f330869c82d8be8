// Gyroscope integration of the DCM, the accelerometer's Kalman correction of the tilt and bias.
#include "data/head_pose_data.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

namespace quor_tavrik {
namespace {

using Mat6 = std::array<float, 36>;

// Estimates head orientation from gyroscope and accelerometer samples with a six-state Kalman
// filter. The state x_ holds the third row of the rotation matrix, then the gyroscope bias; the
// first row is integrated beside it without a covariance. Each update predicts from the gyroscope,
// corrects with the accelerometer if its reading is usable, and makes the two rows orthonormal
// again, which euler_angles relies on. HeadPoseData runs the filter and keeps the resulting
// angles. The 6 by 6 matrices are stored row by row.
float& at(Mat6& m, int r, int c) { return m[static_cast<std::size_t>(r * 6 + c)]; }
float at(const Mat6& m, int r, int c) { return m[static_cast<std::size_t>(r * 6 + c)]; }

// Builds the result in its own array, so an argument may also be the matrix that is assigned to.
Mat6 multiply(const Mat6& a, const Mat6& b) {
    Mat6 out{};
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 6; ++c) {
            float sum = 0.0F;
            for (int k = 0; k < 6; ++k) {
                sum += at(a, r, k) * at(b, k, c);
            }
            at(out, r, c) = sum;
        }
    }
    return out;
}

Mat6 transposed(const Mat6& a) {
    Mat6 out{};
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 6; ++c) {
            at(out, c, r) = at(a, r, c);
        }
    }
    return out;
}

}  // namespace

DcmFilter::DcmFilter(const DcmParameters& parameters) : p_(parameters) {
    for (int i = 0; i < 3; ++i) {
        at(covariance_, i, i) = p_.initial_dcm_variance;
        at(covariance_, i + 3, i + 3) = p_.initial_bias_variance;
    }
}

void DcmFilter::update(const glm::vec3& gyroscope, const glm::vec3& accelerometer, float dt) {
    // Copies of the old state: the Jacobian below must be taken at the values before the step, not
    // at the predicted ones.
    const glm::vec3 z(x_[0], x_[1], x_[2]);
    const glm::vec3 bias(x_[3], x_[4], x_[5]);
    const glm::vec3 w = gyroscope - bias;

    // Prediction: a world-fixed direction turns against the body's rotation, dz/dt = z x w.
    const glm::vec3 z_pred = z + dt * glm::cross(z, w);
    // The accelerometer says nothing about heading, so no measurement corrects this row directly;
    // it follows the gyroscope less the estimated bias.
    first_row_ += dt * glm::cross(first_row_, w);

    // Jacobian: d z_pred / d z = I - dt [w]x, d z_pred / d b = -dt [z]x.
    Mat6 a{};
    for (int i = 0; i < 6; ++i) {
        at(a, i, i) = 1.0F;
    }
    // Taken from the x component of z x w, which is z.y * w.z - z.z * w.y: its derivative by z.y
    // is w.z and by z.z is -w.y.
    at(a, 0, 1) = dt * w.z;
    at(a, 0, 2) = -dt * w.y;
    at(a, 1, 0) = -dt * w.z;
    at(a, 1, 2) = dt * w.x;
    at(a, 2, 0) = dt * w.y;
    at(a, 2, 1) = -dt * w.x;
    // w is gyroscope minus bias, so derivatives by the bias change sign: the term -z.z * w.y gives
    // +dt * z.z.
    at(a, 0, 4) = dt * z.z;
    at(a, 0, 5) = -dt * z.y;
    at(a, 1, 3) = -dt * z.z;
    at(a, 1, 5) = dt * z.x;
    at(a, 2, 3) = dt * z.y;
    at(a, 2, 4) = -dt * z.x;
    // P = A P A^T. This links the errors of direction and bias, which is how an accelerometer
    // reading can later correct the bias too.
    covariance_ = multiply(multiply(a, covariance_), transposed(a));
    const float dt2 = dt * dt;
    for (int i = 0; i < 3; ++i) {
        at(covariance_, i, i) += p_.dcm_process_variance * dt2;
        at(covariance_, i + 3, i + 3) += p_.bias_process_variance * dt2;
    }
    x_[0] = z_pred.x;
    x_[1] = z_pred.y;
    x_[2] = z_pred.z;

    const float magnitude = glm::length(accelerometer);
    // A zero, infinite or NaN reading skips the correction, and the prediction stands for this
    // step.
    if (magnitude > 0.0F && std::isfinite(magnitude)) {
        // Measurement: the accelerometer sees gravity along z; extra acceleration lowers its weight.
        const float g = p_.gravity;
        const float excess = magnitude - g;
        // With gravity 9.8, a reading of length 11.8 has an excess of 2 and adds 4 times the
        // weight to the variance; a shorter reading counts the same way through the square.
        const float r = p_.accelerometer_variance + p_.acceleration_weight * excess * excess;
        glm::mat3 s(0.0F);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                // glm indexes the column first, so s[j][i] is row i, column j.
                s[j][i] = g * g * at(covariance_, i, j) + (i == j ? r : 0.0F);
            }
        }
        const glm::mat3 s_inv = glm::inverse(s);
        // Compared with the predicted direction, so it has to be computed before the loop below
        // changes x_.
        const glm::vec3 residual = accelerometer - g * glm::vec3(x_[0], x_[1], x_[2]);
        // K = P H^T S^-1 with H = [g I, 0].
        std::array<glm::vec3, 6> gain{};
        for (int i = 0; i < 6; ++i) {
            const glm::vec3 pht(g * at(covariance_, i, 0), g * at(covariance_, i, 1), g * at(covariance_, i, 2));
            // Row i of K is the row vector pht times S^-1; as a column that is the transposed
            // inverse times pht.
            gain[static_cast<std::size_t>(i)] = glm::transpose(s_inv) * pht;
        }
        for (int i = 0; i < 6; ++i) {
            x_[static_cast<std::size_t>(i)] += glm::dot(gain[static_cast<std::size_t>(i)], residual);
        }
        // P = (I - K H) P
        Mat6 kh{};
        for (int i = 0; i < 6; ++i) {
            for (int j = 0; j < 3; ++j) {
                // Columns 3 to 5 stay zero, because the accelerometer does not measure the bias
                // directly.
                at(kh, i, j) = gain[static_cast<std::size_t>(i)][j] * g;
            }
        }
        Mat6 i_kh{};
        for (int i = 0; i < 6; ++i) {
            for (int j = 0; j < 6; ++j) {
                at(i_kh, i, j) = (i == j ? 1.0F : 0.0F) - at(kh, i, j);
            }
        }
        covariance_ = multiply(i_kh, covariance_);
    }

    // Keep the rows unit length and orthogonal.
    glm::vec3 row3(x_[0], x_[1], x_[2]);
    const float length = glm::length(row3);
    // A zero vector has no direction, so it falls back to the level pose instead of dividing by
    // zero.
    row3 = length > 0.0F ? row3 / length : glm::vec3(0.0F, 0.0F, 1.0F);
    x_[0] = row3.x;
    x_[1] = row3.y;
    x_[2] = row3.z;
    // Removes the part of the first row that lies along the third. The third row stays as it is,
    // since it carries the accelerometer's correction.
    first_row_ -= glm::dot(first_row_, row3) * row3;
    const float first_length = glm::length(first_row_);
    if (first_length > 1e-6F) {
        first_row_ /= first_length;
    } else {
        // Degenerate: take any direction orthogonal to the third row.
        const glm::vec3 any = std::fabs(row3.x) < 0.9F ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
        // The chosen axis is never parallel to the third row: with |row3.x| below 0.9 at least
        // 0.43 of the x axis remains, so normalising is well defined.
        first_row_ = glm::normalize(any - glm::dot(any, row3) * row3);
    }
}

std::array<float, 3> DcmFilter::euler_angles() const {
    const glm::vec3 row3(x_[0], x_[1], x_[2]);
    // The second row is not stored; for orthonormal rows it is the cross product of the third and
    // the first.
    const glm::vec3 row2 = glm::cross(row3, first_row_);
    const float yaw = std::atan2(row2.x, first_row_.x);
    // Rounding can push the value slightly past 1, where asin would return NaN.
    const float pitch = -std::asin(std::clamp(row3.x, -1.0F, 1.0F));
    const float roll = std::atan2(row3.y, row3.z);
    return {yaw, pitch, roll};
}

void HeadPoseData::update(const glm::vec3& gyroscope, const glm::vec3& accelerometer, float dt) {
    filter.update(gyroscope, accelerometer, dt);
    angles = filter.euler_angles();
}

void HeadPoseData::update_with_pitch(const glm::vec3& gyroscope, const glm::vec3& accelerometer, float dt,
                                     float pitch) {
    filter.update(gyroscope, accelerometer, dt);
    const auto fused = filter.euler_angles();
    // Only the reported pitch is replaced. The filter keeps its own estimate, so the given pitch
    // does not feed into later updates.
    angles = {fused[0], pitch, fused[2]};
}

}  // namespace quor_tavrik
