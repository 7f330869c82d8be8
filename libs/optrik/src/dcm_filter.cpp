// The DCM fusion filter: an extended Kalman filter over the DCM's third row and the gyroscope bias,
// with the first row integrated beside it.
#include "optrik/dcm_filter.hpp"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>

namespace optrik {
namespace {

using Mat6 = std::array<float, 36>;
using Mat63 = std::array<float, 18>;

float& at(Mat6& m, int r, int c) {
    return m[static_cast<std::size_t>(r * 6 + c)];
}
float at(const Mat6& m, int r, int c) {
    return m[static_cast<std::size_t>(r * 6 + c)];
}

// [v]x, so that skew(v) * w = v x w.
std::array<float, 9> skew(const glm::vec3& v) {
    return {0.0F, -v.z, v.y, v.z, 0.0F, -v.x, -v.y, v.x, 0.0F};
}

Mat6 multiply(const Mat6& a, const Mat6& b) {
    Mat6 out{};
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 6; ++c) {
            float sum = 0.0F;
            for (int k = 0; k < 6; ++k) sum += at(a, r, k) * at(b, k, c);
            at(out, r, c) = sum;
        }
    }
    return out;
}

Mat6 transpose(const Mat6& a) {
    Mat6 out{};
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 6; ++c) at(out, r, c) = at(a, c, r);
    }
    return out;
}

// Inverse of a symmetric positive 3x3 matrix by cofactors; false when singular.
bool invert3(const std::array<float, 9>& m, std::array<float, 9>& out) {
    const float c00 = m[4] * m[8] - m[5] * m[7];
    const float c01 = m[5] * m[6] - m[3] * m[8];
    const float c02 = m[3] * m[7] - m[4] * m[6];
    const float det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    if (!std::isfinite(det) || std::fabs(det) < 1e-20F) return false;
    const float inv = 1.0F / det;
    out = {c00 * inv, (m[2] * m[7] - m[1] * m[8]) * inv, (m[1] * m[5] - m[2] * m[4]) * inv,
           c01 * inv, (m[0] * m[8] - m[2] * m[6]) * inv, (m[2] * m[3] - m[0] * m[5]) * inv,
           c02 * inv, (m[1] * m[6] - m[0] * m[7]) * inv, (m[0] * m[4] - m[1] * m[3]) * inv};
    return true;
}

glm::vec3 normalized_or(const glm::vec3& v, const glm::vec3& fallback) {
    const float length = glm::length(v);
    return length > 1e-12F && std::isfinite(length) ? v / length : fallback;
}

}  // namespace

DcmFilter::DcmFilter(DcmParameters parameters) : p_(parameters) {
    for (int i = 0; i < 3; ++i) {
        covariance_[static_cast<std::size_t>(i * 7)] = p_.initial_dcm_variance;
        covariance_[static_cast<std::size_t>((i + 3) * 7)] = p_.initial_bias_variance;
    }
}

void DcmFilter::update(const glm::vec3& gyroscope, const glm::vec3& accelerometer, float dt) {
    const glm::vec3 row3{x_[0], x_[1], x_[2]};
    const glm::vec3 bias{x_[3], x_[4], x_[5]};
    const glm::vec3 rate = gyroscope - bias;

    // Prediction: a row r of the body-to-world DCM moves as dr/dt = r x rate.
    const glm::vec3 predicted = row3 + dt * glm::cross(row3, rate);
    const glm::vec3 first_row = first_row_ + dt * glm::cross(first_row_, rate);

    // Jacobian: d/d(row3) = I - dt [rate]x, d/d(bias) = -dt [row3]x.
    Mat6 f{};
    for (int i = 0; i < 6; ++i) at(f, i, i) = 1.0F;
    const auto rate_skew = skew(rate);
    const auto row_skew = skew(row3);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            at(f, r, c) -= dt * rate_skew[static_cast<std::size_t>(r * 3 + c)];
            at(f, r, c + 3) = -dt * row_skew[static_cast<std::size_t>(r * 3 + c)];
        }
    }
    Mat6 p = multiply(multiply(f, covariance_), transpose(f));
    const float dt2 = dt * dt;
    for (int i = 0; i < 3; ++i) {
        at(p, i, i) += p_.dcm_process_variance * dt2;
        at(p, i + 3, i + 3) += p_.bias_process_variance * dt2;
    }

    std::array<float, 6> x{predicted.x, predicted.y, predicted.z, bias.x, bias.y, bias.z};

    // Correction from the accelerometer, which reads gravity * row3 at rest; distrusted the more
    // the reading's magnitude departs from gravity.
    const float magnitude = glm::length(accelerometer);
    if (magnitude > 0.0F && std::isfinite(magnitude)) {
        const float g = p_.gravity;
        const float excess = magnitude - g;
        const float r_noise = p_.accelerometer_variance + p_.acceleration_weight * excess * excess;
        std::array<float, 9> s{};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) s[static_cast<std::size_t>(r * 3 + c)] = g * g * at(p, r, c);
            s[static_cast<std::size_t>(r * 4)] += r_noise;
        }
        std::array<float, 9> s_inv{};
        if (invert3(s, s_inv)) {
            // K = P H^T S^-1 with H = [g I, 0].
            Mat63 k{};
            for (int r = 0; r < 6; ++r) {
                for (int c = 0; c < 3; ++c) {
                    float sum = 0.0F;
                    for (int j = 0; j < 3; ++j)
                        sum += g * at(p, r, j) * s_inv[static_cast<std::size_t>(j * 3 + c)];
                    k[static_cast<std::size_t>(r * 3 + c)] = sum;
                }
            }
            const glm::vec3 innovation = accelerometer - g * predicted;
            for (int r = 0; r < 6; ++r) {
                x[static_cast<std::size_t>(r)] += k[static_cast<std::size_t>(r * 3)] * innovation.x +
                                                  k[static_cast<std::size_t>(r * 3 + 1)] * innovation.y +
                                                  k[static_cast<std::size_t>(r * 3 + 2)] * innovation.z;
            }
            // P = (I - K H) P.
            Mat6 updated = p;
            for (int r = 0; r < 6; ++r) {
                for (int c = 0; c < 6; ++c) {
                    float sum = 0.0F;
                    for (int j = 0; j < 3; ++j)
                        sum += k[static_cast<std::size_t>(r * 3 + j)] * g * at(p, j, c);
                    at(updated, r, c) -= sum;
                }
            }
            p = updated;
        }
    }

    // Keep the rows unit length and orthogonal; a step that does not stay finite leaves the whole
    // previous state, the first row included.
    const glm::vec3 row = normalized_or(glm::vec3{x[0], x[1], x[2]}, row3);
    bool finite = std::isfinite(row.x) && std::isfinite(row.y) && std::isfinite(row.z);
    for (int i = 0; i < 3; ++i) finite = finite && std::isfinite(first_row[i]);
    for (float value : p) finite = finite && std::isfinite(value);
    for (float value : x) finite = finite && std::isfinite(value);
    if (!finite) return;
    x[0] = row.x;
    x[1] = row.y;
    x[2] = row.z;
    x_ = x;
    // Symmetrise so rounding does not let the covariance drift apart.
    for (int r = 0; r < 6; ++r) {
        for (int c = r + 1; c < 6; ++c) {
            const float mean = 0.5F * (at(p, r, c) + at(p, c, r));
            at(p, r, c) = mean;
            at(p, c, r) = mean;
        }
    }
    covariance_ = p;
    const glm::vec3 along = first_row - glm::dot(first_row, row) * row;
    const glm::vec3 fallback = normalized_or(glm::cross(glm::cross(row, glm::vec3{1.0F, 0.0F, 0.0F}), row),
                                             glm::vec3{0.0F, 1.0F, 0.0F});
    first_row_ = normalized_or(along, fallback);
}

std::array<float, 3> DcmFilter::euler_angles() const {
    const glm::vec3 row3{x_[0], x_[1], x_[2]};
    const glm::vec3 row2 = glm::cross(row3, first_row_);
    const float yaw = std::atan2(row2.x, first_row_.x);
    const float pitch = -std::asin(std::clamp(row3.x, -1.0F, 1.0F));
    const float roll = std::atan2(row3.y, row3.z);
    return {yaw, pitch, roll};
}

}  // namespace optrik
