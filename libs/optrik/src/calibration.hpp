// Helpers shared by the drivers that read calibration JSON: UTF-8 checks and the IMU biases.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>

#include "optrik/ar_error.hpp"
#include "platform/result.hpp"

namespace optrik::detail {

/// Whether the bytes are well-formed UTF-8.
[[nodiscard]] bool is_utf8(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string to_string(std::span<const std::uint8_t> bytes);

/// A JSON array of three numbers as floats.
[[nodiscard]] quor::Result<std::array<float, 3>, Error> parse_vector(const nlohmann::json& value);

struct Biases {
    std::array<float, 3> accel{};
    std::array<float, 3> gyro{};
};
/// "IMU" -> "device_1" -> "accel_bias" and "gyro_bias".
[[nodiscard]] quor::Result<Biases, Error> read_biases(const nlohmann::json& config);

/// Writes one line to standard output at once (the control app reads the renderer's lines live).
void print_line(std::string_view text);

}  // namespace optrik::detail
