// Building and decoding of the glasses' reports, without any device: the byte layouts of the three
// families. The drivers use these; so do the fuzz target and the benchmarks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "optrik/glasses_event.hpp"

namespace optrik::reports {

/// IEEE 802.3 CRC-32 (zlib's).
[[nodiscard]] std::uint32_t crc32(std::span<const std::uint8_t> bytes);

// XREAL Air family.

/// The 64-byte IMU-interface command report; none when the payload exceeds 56 bytes.
[[nodiscard]] std::optional<std::array<std::uint8_t, 64>> air_imu_command(
    std::uint8_t id, std::span<const std::uint8_t> payload);
/// The payload of an IMU-interface reply (byte 0 0xAA, length 3..59 within the report); none otherwise.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> air_imu_reply_payload(
    std::span<const std::uint8_t> report);
/// The 64-byte MCU command report with request id 0x1337; none when the payload exceeds 42 bytes.
[[nodiscard]] std::optional<std::array<std::uint8_t, 64>> air_mcu_command(
    std::uint16_t id, std::span<const std::uint8_t> payload);
/// Command id and payload of an MCU report (byte 0 0xFD, length 17..59); none when malformed.
struct McuReport {
    std::uint16_t command = 0;
    std::vector<std::uint8_t> payload{};
};
[[nodiscard]] std::optional<McuReport> air_mcu_report(std::span<const std::uint8_t> report);
/// Decodes a motion report (bytes 0x01 0x02, at least 42 bytes) with the calibration biases;
/// none when it is no motion report.
[[nodiscard]] std::optional<ImuSample> air_imu_sample(std::span<const std::uint8_t> report,
                                                      const std::array<float, 3>& accel_bias,
                                                      const std::array<float, 3>& gyro_bias);

// XREAL One family.

inline constexpr std::array<std::uint8_t, 6> one_header{0x28, 0x36, 0x00, 0x00, 0x00, 0x80};
inline constexpr std::array<std::uint8_t, 6> one_sensor_marker{0x00, 0x40, 0x1F, 0x00, 0x00, 0x40};
inline constexpr std::array<std::uint8_t, 19> one_trailer{0x00, 0x00, 0x00, 0xCF, 0xF7, 0x53, 0xE3,
                                                          0xA5, 0x9B, 0x00, 0x00, 0xDB, 0x34, 0xB6,
                                                          0xD7, 0x82, 0xDE, 0x1B, 0x43};
inline constexpr std::size_t one_buffer_limit = 64 * 1024;

/// Decodes one cut message (header first, trailer last); none when it lacks the sensor marker or is
/// shorter than 58 bytes.
[[nodiscard]] std::optional<ImuSample> one_decode(std::span<const std::uint8_t> message);

/// Reassembles the One's stream: bytes go in, decoded samples come out one per call.
class OneStreamParser {
  public:
    /// Appends received bytes; keeps at most `one_buffer_limit` bytes (the oldest go).
    void append(std::span<const std::uint8_t> bytes);
    /// The next decoded sample in the buffer; none when more bytes are needed.
    [[nodiscard]] std::optional<ImuSample> next();
    [[nodiscard]] std::size_t buffered() const { return buffer_.size(); }

  private:
    std::vector<std::uint8_t> buffer_;
};

// Nreal Light.

/// Decodes an OV580 motion report (byte 0 0x01, at least 100 bytes) with the biases; none otherwise.
[[nodiscard]] std::optional<ImuSample> light_imu_sample(std::span<const std::uint8_t> report,
                                                        const std::array<float, 3>& accel_bias,
                                                        const std::array<float, 3>& gyro_bias);

}  // namespace optrik::reports
