// The XREAL Air's IMU interface: commands, calibration biases and motion samples.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "optrik/glasses_event.hpp"
#include "optrik/hid.hpp"

namespace optrik::xreal_air {

/// Chunk commands asked at most while reading the calibration text: glasses that answer without
/// ever completing it fail the reading (at most this many chunks of 56 bytes are collected).
inline constexpr int calibration_chunk_limit = 16384;

/// The IMU half of the driver: its device and the calibration biases.
class ImuDevice {
  public:
    /// Opens the IMU interface, reads the calibration (failures printed, biases stay zero) and
    /// turns the stream on.
    [[nodiscard]] static quor::Result<ImuDevice, Error> create(const HidInstance& hid);
    /// Takes an already opened device and does the same reading and stream start.
    [[nodiscard]] static ImuDevice from_device(std::unique_ptr<HidDevice> device);

    /// Sends a command and gives the payload of the first IMU reply.
    [[nodiscard]] quor::Result<std::vector<std::uint8_t>, Error> command(
        std::uint8_t id, std::span<const std::uint8_t> payload);
    /// Reads until the next motion report and decodes it.
    [[nodiscard]] quor::Result<ImuSample, Error> read_packet();

    std::array<float, 3> accel_bias{};
    std::array<float, 3> gyro_bias{};

  private:
    explicit ImuDevice(std::unique_ptr<HidDevice> device) : device_(std::move(device)) {}
    quor::Result<void, Error> read_calibration();
    std::unique_ptr<HidDevice> device_;
};

}  // namespace optrik::xreal_air
