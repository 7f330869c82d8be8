// Driver of the XREAL Air family: motion and calibration on the IMU interface, serial, display mode
// and keys on the MCU interface, both found in the shared HID device list.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "optrik/ar_glasses.hpp"
#include "optrik/hid.hpp"

namespace optrik::xreal_air {

inline constexpr std::uint16_t vendor_id = 0x3318;

/// Opens the IMU (`which` 0) or MCU (`which` 1) interface of the first supported product in `hid`'s
/// list; gives the device and the model index.
[[nodiscard]] quor::Result<std::pair<std::unique_ptr<HidDevice>, std::uint8_t>, Error> open_nreal_endpoint(
    const HidInstance& hid, int which);
/// The same on the process-wide list.
[[nodiscard]] quor::Result<std::pair<std::unique_ptr<HidDevice>, std::uint8_t>, Error> open_nreal_endpoint(int which);

/// One report of the MCU interface: command id and payload.
struct McuPacket {
    std::uint16_t command = 0;
    std::vector<std::uint8_t> payload{};
};

/// The IMU half: its device and the calibration biases.
class ImuDevice {
public:
    /// Opens the IMU interface, reads the calibration (failures printed, biases stay zero) and
    /// turns the stream on.
    [[nodiscard]] static quor::Result<ImuDevice, Error> create(const HidInstance& hid);
    /// Takes an already opened device and does the same reading and stream start.
    [[nodiscard]] static ImuDevice from_device(std::unique_ptr<HidDevice> device);

    /// Sends a command and gives the payload of the first IMU reply.
    [[nodiscard]] quor::Result<std::vector<std::uint8_t>, Error> command(std::uint8_t id,
                                                                        std::span<const std::uint8_t> payload);
    /// Reads until the next motion report and decodes it.
    [[nodiscard]] quor::Result<ImuSample, Error> read_packet();

    std::array<float, 3> accel_bias{};
    std::array<float, 3> gyro_bias{};

private:
    explicit ImuDevice(std::unique_ptr<HidDevice> device) : device_(std::move(device)) {}
    quor::Result<void, Error> read_calibration();
    std::unique_ptr<HidDevice> device_;
};

/// The XREAL Air, Air 2, Air 2 Pro and Air 2 Ultra.
class XrealAir final : public ARGlasses {
public:
    /// Opens the glasses found in the process-wide HID list.
    [[nodiscard]] static quor::Result<std::unique_ptr<XrealAir>, Error> create();
    /// Opens the glasses found in `hid`'s list.
    [[nodiscard]] static quor::Result<std::unique_ptr<XrealAir>, Error> create(const HidInstance& hid);

    [[nodiscard]] quor::Result<std::string, Error> serial() override;
    [[nodiscard]] quor::Result<GlassesEvent, Error> read_event() override;
    [[nodiscard]] quor::Result<GlassesDisplayMode, Error> get_display_mode() override;
    [[nodiscard]] quor::Result<void, Error> set_display_mode(GlassesDisplayMode mode) override;
    [[nodiscard]] std::string_view name() const override;

    /// Sends an MCU command and gives its reply's payload; other reports are queued for read_event.
    [[nodiscard]] quor::Result<std::vector<std::uint8_t>, Error> run_command(std::uint16_t id,
                                                                            std::span<const std::uint8_t> payload);
    [[nodiscard]] const ImuDevice& imu() const { return imu_; }

private:
    XrealAir(ImuDevice imu, std::unique_ptr<HidDevice> mcu, std::uint8_t model)
        : imu_(std::move(imu)), mcu_(std::move(mcu)), model_(model) {}
    ImuDevice imu_;
    std::unique_ptr<HidDevice> mcu_;
    std::uint8_t model_ = 0;
    std::deque<McuPacket> pending_;
};

}  // namespace optrik::xreal_air

namespace optrik {
using xreal_air::XrealAir;
}
