// Driver of the XREAL Air family: motion and calibration on the IMU interface, serial, display mode
// and keys on the MCU interface, both found in the shared HID device list.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "optrik/ar_glasses.hpp"
#include "optrik/hid.hpp"
#include "optrik/xreal_air/imu_device.hpp"
#include "optrik/xreal_air/mcu_packet.hpp"
#include "optrik/xreal_air/util.hpp"

namespace optrik::xreal_air {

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
    [[nodiscard]] quor::Result<std::vector<std::uint8_t>, Error> run_command(
        std::uint16_t id, std::span<const std::uint8_t> payload);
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
