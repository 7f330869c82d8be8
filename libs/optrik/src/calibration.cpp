// UTF-8 checks, calibration biases and the drivers' status lines.
#include "calibration.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace optrik::detail {

// Validates and copies raw text, extracts the accelerometer and gyroscope biases from already
// parsed JSON, and prints status lines. read_biases walks down to the device object and hands each
// vector to parse_vector; a wrong shape comes back as an error value, not an exception. No state
// is kept between calls.
bool is_utf8(std::span<const std::uint8_t> b) {
    std::size_t i = 0;
    while (i < b.size()) {
        const std::uint8_t c = b[i];
        std::size_t extra = 0;
        // The smallest code point that needs this length, used below to refuse overlong forms: C0
        // 80 decodes to 0, which is under 0x80.
        std::uint32_t min = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, min = 0x80, cp = c & 0x1FU;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, min = 0x800, cp = c & 0x0FU;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000, cp = c & 0x07U;
        } else {
            return false;
        }
        // Refuses a sequence cut off by the end of the input before the loop reads past it: E2 82
        // alone has i + extra = 2 and size 2.
        if (i + extra >= b.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((b[i + k] & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (b[i + k] & 0x3FU);
        }
        // Surrogates are refused too, so ED A0 80 (0xD800) fails although its bytes are well
        // formed.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

std::string to_string(std::span<const std::uint8_t> bytes) {
    return {bytes.begin(), bytes.end()};
}

quor::Result<std::array<float, 3>, Error> parse_vector(const nlohmann::json& value) {
    if (!value.is_array() || value.size() != 3)
        return quor::Err{Error::other("Invalid glasses config (bias is not three numbers)")};
    std::array<float, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        // Tested first because get<float> throws on a non-number; integers pass and are converted.
        if (!value[i].is_number())
            return quor::Err{Error::other("Invalid glasses config (bias is not three numbers)")};
        out[i] = value[i].get<float>();
    }
    return out;
}

quor::Result<Biases, Error> read_biases(const nlohmann::json& config) {
    const auto missing = Error::other("Invalid glasses config (no IMU biases)");
    // The contains test must precede the lookup, since operator[] on a const object requires the
    // key to exist.
    if (!config.is_object() || !config.contains("IMU")) return quor::Err{missing};
    const auto& imu = config["IMU"];
    if (!imu.is_object() || !imu.contains("device_1")) return quor::Err{missing};
    const auto& device = imu["device_1"];
    if (!device.is_object() || !device.contains("accel_bias") || !device.contains("gyro_bias"))
        return quor::Err{missing};
    auto accel = parse_vector(device["accel_bias"]);
    if (!accel) return quor::Err{accel.error()};
    auto gyro = parse_vector(device["gyro_bias"]);
    if (!gyro) return quor::Err{gyro.error()};
    return Biases{*accel, *gyro};
}

void print_line(std::string_view text) {
    // One write per line, so that another thread's output cannot land inside it.
    std::string line(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Makes the line appear at once even when stdout is a pipe and fully buffered.
    std::fflush(stdout);
}

}  // namespace optrik::detail
