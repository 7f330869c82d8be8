// Driver of the Nreal Light: a text-protocol MCU (heartbeat, notifications, serial, display mode) and
// an OV580 bridge (calibration and motion), each on a HID handle of the driver's own.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "optrik/ar_glasses.hpp"
#include "optrik/hid.hpp"

namespace optrik::nreal_light {

inline constexpr std::uint16_t mcu_vendor_id = 0x0486;
inline constexpr std::uint16_t mcu_product_id = 0x573C;
inline constexpr std::uint16_t ov580_vendor_id = 0x05A9;
inline constexpr std::uint16_t ov580_product_id = 0x0680;

/// One MCU report.
struct Packet {
    std::uint8_t category = 0;
    std::uint8_t command = 0;
    std::vector<std::uint8_t> data{};

    /// The 64-byte report; none when the data is longer than 45 bytes.
    [[nodiscard]] std::optional<std::array<std::uint8_t, 64>> serialize() const;
    /// Parses a received report; none when it is malformed.
    [[nodiscard]] static std::optional<Packet> parse(std::span<const std::uint8_t> report);
    [[nodiscard]] bool operator==(const Packet&) const = default;
};

/// The OV580 half: its device and the calibration biases.
class Ov580 {
  public:
    explicit Ov580(std::unique_ptr<HidDevice> device) : device_(std::move(device)) {}
    /// Sends a command and gives the whole 128-byte buffer of its reply.
    [[nodiscard]] quor::Result<std::array<std::uint8_t, 128>, Error> command(std::uint8_t command,
                                                                             std::uint8_t argument);
    /// Reads the calibration into the biases and turns the stream on.
    [[nodiscard]] quor::Result<void, Error> read_calibration();
    /// Reads until the next motion report and decodes it.
    [[nodiscard]] quor::Result<ImuSample, Error> read_motion();

    std::array<float, 3> gyro_bias{};
    std::array<float, 3> accel_bias{};

  private:
    std::unique_ptr<HidDevice> device_;
};

/// Makes a new HID library handle (the driver takes two of its own).
using HidContextFactory = std::function<quor::Result<std::shared_ptr<HidContext>, Error>()>;

/// The Nreal Light.
class NrealLight final : public ARGlasses {
  public:
    /// Opens the glasses with handles of the real HID library.
    [[nodiscard]] static quor::Result<std::unique_ptr<NrealLight>, Error> create();
    /// Opens the glasses with handles made by `new_context`.
    [[nodiscard]] static quor::Result<std::unique_ptr<NrealLight>, Error> create(
        const HidContextFactory& new_context);

    [[nodiscard]] quor::Result<std::string, Error> serial() override;
    [[nodiscard]] quor::Result<GlassesEvent, Error> read_event() override;
    [[nodiscard]] quor::Result<GlassesDisplayMode, Error> get_display_mode() override;
    [[nodiscard]] quor::Result<void, Error> set_display_mode(GlassesDisplayMode mode) override;
    [[nodiscard]] std::string_view name() const override;

    /// Sends a packet and gives the data of its reply; other packets are queued for read_event.
    [[nodiscard]] quor::Result<std::vector<std::uint8_t>, Error> run_command(const Packet& packet);
    /// Reads one MCU packet, waiting at most `timeout_ms`; none when nothing came.
    [[nodiscard]] quor::Result<std::optional<Packet>, Error> read_packet(int timeout_ms);
    [[nodiscard]] const Ov580& ov580() const { return ov580_; }

  private:
    NrealLight(Ov580 ov580, std::unique_ptr<HidDevice> mcu, std::shared_ptr<HidContext> mcu_context,
               std::shared_ptr<HidContext> ov580_context)
        : mcu_context_(std::move(mcu_context)),
          ov580_context_(std::move(ov580_context)),
          ov580_(std::move(ov580)),
          mcu_(std::move(mcu)) {}
    // The handles outlive the devices opened through them.
    std::shared_ptr<HidContext> mcu_context_;
    std::shared_ptr<HidContext> ov580_context_;
    std::deque<Packet> pending_;
    std::chrono::steady_clock::time_point last_heartbeat_ = std::chrono::steady_clock::now();
    Ov580 ov580_;
    std::unique_ptr<HidDevice> mcu_;
};

}  // namespace optrik::nreal_light

namespace optrik {
using nreal_light::NrealLight;
}
