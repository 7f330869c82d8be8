// The XREAL Air family driver: IMU interface (motion, calibration) and MCU interface (serial,
// display mode, keys).
#include "optrik/xreal_air.hpp"

#include <array>
#include <optional>
#include <string>

#include "calibration.hpp"
#include "optrik/reports.hpp"

namespace optrik::xreal_air {
namespace {

// Opens a pair of Air glasses over two HID interfaces and offers commands with replies beside one
// stream of events. Serial and display mode calls go through run_command, which writes a report
// and reads the MCU until a report with the same id arrives. Other reports met on the way wait in
// pending_, and read_event takes from that queue, one packet per call, before it looks at the MCU
// again. Motion samples from imu_ fill in whenever no key is at hand. A failed serial read while
// opening is only printed; other failures go back to the caller.
constexpr std::uint16_t key_event = 0x6C05;
// Limits one read, not a whole command: if unrelated reports keep arriving, a command can wait up
// to 64 times this long.
constexpr int mcu_timeout_ms = 1000;
// Bounds the reads of one command, so a device that keeps sending other reports cannot hold
// run_command forever.
constexpr int max_attempts = 64;
// Every field of an MCU report lies within it: 5 + the longest length, 59.
constexpr std::size_t mcu_report_size = 64;

// The button of a key report; none for a report without a key, which is passed over.
std::optional<GlassesEvent> button_event(const McuPacket& packet) {
    // payload[0] below needs at least one byte.
    if (packet.payload.empty()) return std::nullopt;
    // Keys count from 1; the byte wraps, so a 0 gives 255.
    return GlassesEvent{GlassesButton{static_cast<std::uint8_t>(packet.payload[0] - 1)}};
}

}  // namespace

quor::Result<std::unique_ptr<XrealAir>, Error> XrealAir::create() {
    const auto& hid = hidapi_instance();
    if (!hid) return quor::Err{Error::other("Failed to initialize hidapi")};
    return create(*hid);
}

quor::Result<std::unique_ptr<XrealAir>, Error> XrealAir::create(const HidInstance& hid) {
    // Index 1 selects the MCU interface. The result also carries the model index that name() looks
    // up later.
    auto mcu = open_nreal_endpoint(hid, 1);
    if (!mcu) return quor::Err{mcu.error()};
    auto imu = ImuDevice::create(hid);
    if (!imu) return quor::Err{imu.error()};  // the MCU device closes with `mcu`
    std::unique_ptr<XrealAir> glasses(
        new XrealAir(std::move(imu).value(), std::move(mcu->first), mcu->second));
    // Only a check: the text is dropped and a failure leaves the glasses open. Reports queued
    // during this command stay in pending_, so a key pressed while opening still reaches
    // read_event.
    if (auto s = glasses->serial(); !s)
        detail::print_line("Failed to read Serial " + display_text(s.error()));
    return glasses;
}

// Gives the payload of the first report that carries `id`. Unrelated reports keep their arrival
// order in pending_, and they stay there even when the command ends in an error.
quor::Result<std::vector<std::uint8_t>, Error> XrealAir::run_command(std::uint16_t id,
                                                                     std::span<const std::uint8_t> payload) {
    const auto report = reports::air_mcu_command(id, payload);
    if (!report) return quor::Err{Error::other("Packet serialization failed")};
    if (auto w = mcu_->write(*report); !w) return quor::Err{w.error()};
    for (int attempt = 0; attempt < max_attempts; ++attempt) {
        // Fresh for every report: a short one reads zeros past its end, not the last report's bytes.
        std::array<std::uint8_t, mcu_report_size> buffer{};
        auto n = mcu_->read(buffer, mcu_timeout_ms);
        if (!n) return quor::Err{n.error()};
        // Zero bytes means the wait ran out; that ends the command at once, whatever attempts are
        // left.
        if (*n == 0) return quor::Err{Error::packet_timeout()};
        auto packet = reports::air_mcu_report(buffer);
        if (!packet) return quor::Err{Error::other("Malformed packet received")};
        if (packet->command == id) return std::move(packet->payload);
        pending_.push_back(McuPacket{packet->command, std::move(packet->payload)});
    }
    return quor::Err{Error::other("Received too many unrelated packets")};
}

// Looks at no more than one MCU packet per call, then falls back to a motion sample.
quor::Result<GlassesEvent, Error> XrealAir::read_event() {
    if (!pending_.empty()) {
        McuPacket packet = std::move(pending_.front());
        pending_.pop_front();
        // A queued packet without a usable key is used up here, and the call goes on to a sample
        // instead of the next queued packet.
        if (packet.command == key_event) {
            if (auto button = button_event(packet)) return *button;
        }
    } else {
        // The fields are read from the whole buffer: a short report reads zeros past its end, so only
        // a wrong first byte or length makes it malformed.
        std::array<std::uint8_t, mcu_report_size> buffer{};
        // Time-out 0 only polls; waiting for data is left to imu_.read_packet() below.
        auto n = mcu_->read(buffer, 0);
        if (!n) return quor::Err{n.error()};
        if (*n > 0) {
            auto report = reports::air_mcu_report(buffer);
            if (!report) return quor::Err{Error::other("Malformed packet received")};
            if (report->command == key_event) {
                if (auto button = button_event(McuPacket{report->command, std::move(report->payload)}))
                    return *button;
            }
        }
    }
    auto sample = imu_.read_packet();
    if (!sample) return quor::Err{sample.error()};
    return GlassesEvent{*sample};
}

quor::Result<std::string, Error> XrealAir::serial() {
    auto reply = run_command(0x0015, {});
    if (!reply) return quor::Err{reply.error()};
    if (reply->empty()) return quor::Err{Error::other("Empty serial number reply")};
    // The first byte is not text: 0, 'S', 'N', '1' gives "SN1". The check above keeps subspan(1)
    // within the reply.
    const auto text = std::span(*reply).subspan(1);
    if (!detail::is_utf8(text)) return quor::Err{Error::other("Serial number was not utf-8")};
    return detail::to_string(text);
}

quor::Result<GlassesDisplayMode, Error> XrealAir::get_display_mode() {
    auto reply = run_command(0x0007, {});
    if (!reply) return quor::Err{reply.error()};
    if (reply->size() < 2) return quor::Err{Error::other("Unknown display mode")};
    // Several codes share a mode, so a set mode need not read back the same: Mode4 is sent as
    // 0x09, which reads as Mode3.
    switch ((*reply)[1]) {
        case 0x01:
        case 0x05:
            return GlassesDisplayMode::Mode0;
        case 0x03:
            return GlassesDisplayMode::Mode1;
        case 0x08:
            return GlassesDisplayMode::Mode2;
        case 0x04:
        case 0x09:
        case 0x0A:
        case 0x0B:
            return GlassesDisplayMode::Mode3;
        default:
            return quor::Err{Error::other("Unknown display mode")};
    }
}

quor::Result<void, Error> XrealAir::set_display_mode(GlassesDisplayMode mode) {
    std::uint8_t code = 0x01;
    switch (mode) {
        case GlassesDisplayMode::Mode0:
            code = 0x01;
            break;
        case GlassesDisplayMode::Mode1:
            code = 0x03;
            break;
        case GlassesDisplayMode::Mode2:
            code = 0x08;
            break;
        case GlassesDisplayMode::Mode3:
            code = 0x0B;
            break;
        case GlassesDisplayMode::Mode4:
            code = 0x09;
            break;
    }
    const std::array<std::uint8_t, 1> payload{code};
    auto reply = run_command(0x0008, payload);
    if (!reply) return quor::Err{reply.error()};
    // The first reply byte is a status, and only 0 counts as accepted.
    if (reply->empty() || (*reply)[0] != 0)
        return quor::Err{Error::other("Display mode setting unsuccessful")};
    return {};
}

std::string_view XrealAir::name() const {
    for (const auto& p : air_products) {
        if (p.model == model_) return p.name;
    }
    return air_products[0].name;
}

}  // namespace optrik::xreal_air
