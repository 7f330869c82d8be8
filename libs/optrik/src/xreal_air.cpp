// The XREAL Air family driver: IMU interface (motion, calibration) and MCU interface (serial,
// display mode, keys).
#include "optrik/xreal_air.hpp"

#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include "calibration.hpp"
#include "optrik/reports.hpp"

namespace optrik::xreal_air {
namespace {

// Drives the glasses over two HID interfaces, one for motion and one for commands and keys, both
// found through a product table. Opening takes the MCU side first, then the IMU side, where
// calibration is read before the motion stream is turned on. A command writes one report and reads
// until its reply comes. Other packets met on the MCU side meanwhile go into pending_, which
// read_event empties before it reads that interface again.
struct Product {
    std::uint16_t product_id;
    std::uint8_t model;
    std::string_view name;
    int imu_interface;
    int mcu_interface;
};

// Interface numbers differ by product: 3 and 4 in the first three rows, 2 and 8 in the last. Keep
// the model values unique, since name() finds its row by them.
constexpr std::array<Product, 4> products{{
    {0x0424, 0, "XREAL Air", 3, 4},
    {0x0428, 1, "XREAL Air 2", 3, 4},
    {0x0432, 2, "XREAL Air 2 Pro", 3, 4},
    {0x0426, 3, "XREAL Air 2 Ultra", 2, 8},
}};

constexpr std::uint16_t key_event = 0x6C05;
// Limit for one read, not for a whole command: with 64 attempts, a command that keeps meeting
// other traffic can wait up to about 64 x 250 ms = 16 s.
constexpr int imu_timeout_ms = 250;
constexpr int mcu_timeout_ms = 1000;
constexpr int max_attempts = 64;

// The first payload byte is the key, so 3 gives button 2.
quor::Result<GlassesEvent, Error> button_event(const McuPacket& packet) {
    if (packet.payload.empty()) return quor::Err{Error::other("Empty key event")};
    // Keys count from 1; a 0 wraps to 255 as the glasses' own firmware does.
    return GlassesEvent{GlassesButton{static_cast<std::uint8_t>(packet.payload[0] - 1)}};
}

}  // namespace

// Returns the first entry in list order with a known product and the wanted interface, along with
// its model. A which of 0 means the IMU interface, any other value the MCU one: product 0x0426
// with which 1 needs interface 8.
quor::Result<std::pair<std::unique_ptr<HidDevice>, std::uint8_t>, Error> open_nreal_endpoint(const HidInstance& hid,
                                                                                           int which) {
    for (const auto& entry : hid.devices) {
        if (entry.vendor_id != vendor_id) continue;
        const Product* product = nullptr;
        for (const auto& p : products) {
            if (p.product_id == entry.product_id) product = &p;
        }
        if (product == nullptr) continue;  // an XREAL product this driver does not drive
        const int wanted = which == 0 ? product->imu_interface : product->mcu_interface;
        if (entry.interface_number != wanted) continue;
        auto device = hid.context->open_path(entry.path);
        // A failed open ends the search without trying later entries. Only the kind is
        // overwritten; the rest of the device's error reaches the caller.
        if (!device) {
            Error error = device.error();
            error.kind = ErrorKind::HidApiError;
            return quor::Err{error};
        }
        return std::pair{std::move(device).value(), product->model};
    }
    return quor::Err{Error::not_found()};
}

quor::Result<std::pair<std::unique_ptr<HidDevice>, std::uint8_t>, Error> open_nreal_endpoint(int which) {
    const auto& hid = hidapi_instance();
    if (!hid) return quor::Err{Error::other("Failed to initialize hidapi")};
    return open_nreal_endpoint(*hid, which);
}

// ---- ImuDevice ----

quor::Result<ImuDevice, Error> ImuDevice::create(const HidInstance& hid) {
    auto opened = open_nreal_endpoint(hid, 0);
    if (!opened) return quor::Err{opened.error()};
    return from_device(std::move(opened->first));
}

// Gives a device even when the glasses answer badly: failures in calibration or in starting the
// stream are printed, not returned. The order matters, as read_calibration turns the stream off
// and the last command turns it on.
ImuDevice ImuDevice::from_device(std::unique_ptr<HidDevice> device) {
    ImuDevice imu(std::move(device));
    if (auto read = imu.read_calibration(); !read) {
        imu.accel_bias = {};
        imu.gyro_bias = {};
        detail::print_line("Failed to parse config: " + display_text(read.error()));
    }
    detail::print_line("Turning on IMU Stream");
    const std::array<std::uint8_t, 1> on{0x01};
    if (auto started = imu.command(0x19, on); !started) {
        detail::print_line("Failed to start IMU stream: " + display_text(started.error()));
    }
    return imu;
}

quor::Result<void, Error> ImuDevice::read_calibration() {
    const std::array<std::uint8_t, 1> off{0x00};
    // With the stream running, motion samples would mix with the replies and use up the attempts
    // that command() allows.
    if (auto r = command(0x19, off); !r) return quor::Err{r.error()};
    auto length_reply = command(0x14, {});
    if (!length_reply) return quor::Err{length_reply.error()};
    if (length_reply->size() != 4) return quor::Err{Error::other("Invalid calibration length reply")};
    // Lowest byte first: 34 12 00 00 gives 0x1234, or 4660. Each byte is widened before its shift
    // so the top one cannot reach a sign bit.
    const std::uint32_t length = static_cast<std::uint32_t>((*length_reply)[0]) |
                                 (static_cast<std::uint32_t>((*length_reply)[1]) << 8) |
                                 (static_cast<std::uint32_t>((*length_reply)[2]) << 16) |
                                 (static_cast<std::uint32_t>((*length_reply)[3]) << 24);
    std::vector<std::uint8_t> text;
    // Chunks are added whole, so the text may end up longer than length. A length of 0 asks for no
    // chunk, and the empty text is refused below.
    while (text.size() < length) {
        auto chunk = command(0x15, {});
        if (!chunk) return quor::Err{chunk.error()};
        // An empty chunk would never get us closer to the length.
        if (chunk->empty()) return quor::Err{Error::other("Empty calibration chunk")};
        text.insert(text.end(), chunk->begin(), chunk->end());
    }
    if (!detail::is_utf8(text)) return quor::Err{Error::other("Invalid glasses config (not utf-8)")};
    // The last argument turns exceptions off, so broken JSON comes back as a discarded value.
    const auto config = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (config.is_discarded()) return quor::Err{Error::other("Invalid glasses config format (JSON parse error)")};
    auto biases = detail::read_biases(config);
    if (!biases) return quor::Err{biases.error()};
    // Set only after every check has passed, so a failure part way changes neither bias.
    accel_bias = biases->accel;
    gyro_bias = biases->gyro;
    return {};
}

// Sends one command and returns the payload of the first 0xAA report that follows. The reply is
// not compared with id, so commands must run one at a time.
quor::Result<std::vector<std::uint8_t>, Error> ImuDevice::command(std::uint8_t id, std::span<const std::uint8_t> payload) {
    const auto report = reports::air_imu_command(id, payload);
    if (!report) return quor::Err{Error::other("Packet serialization failed")};
    if (auto w = device_->write(*report); !w) return quor::Err{w.error()};
    std::array<std::uint8_t, 64> buffer{};
    for (int attempt = 0; attempt < max_attempts; ++attempt) {
        auto n = device_->read(buffer, imu_timeout_ms);
        if (!n) return quor::Err{n.error()};
        if (*n == 0) return quor::Err{Error::packet_timeout()};
        if (buffer[0] != 0xAA) continue;  // a motion sample or other traffic
        // The buffer is reused between attempts, so only the bytes just read are parsed; the rest
        // may be left from a longer report.
        auto reply = reports::air_imu_reply_payload(std::span(buffer).first(*n));
        if (!reply) return quor::Err{Error::other("Malformed IMU reply")};
        return std::move(*reply);
    }
    return quor::Err{Error::other("Couldn't get acknowledgement to command")};
}

// Waits for the next motion sample. Other reports are skipped without a limit on their count, and
// 250 ms of silence ends the wait.
quor::Result<ImuSample, Error> ImuDevice::read_packet() {
    std::array<std::uint8_t, 128> buffer{};
    for (;;) {
        auto n = device_->read(buffer, imu_timeout_ms);
        if (!n) return quor::Err{n.error()};
        if (*n == 0) return quor::Err{Error::packet_timeout()};
        // The length test comes first, so both header bytes are known to belong to this report and
        // not to an earlier one.
        if (*n < 2 || buffer[0] != 0x01 || buffer[1] != 0x02) continue;
        auto sample = reports::air_imu_sample(std::span(buffer).first(*n), accel_bias, gyro_bias);
        if (!sample) return quor::Err{Error::other("Motion report too short")};
        return *sample;
    }
}

// ---- XrealAir ----

quor::Result<std::unique_ptr<XrealAir>, Error> XrealAir::create() {
    const auto& hid = hidapi_instance();
    if (!hid) return quor::Err{Error::other("Failed to initialize hidapi")};
    return create(*hid);
}

quor::Result<std::unique_ptr<XrealAir>, Error> XrealAir::create(const HidInstance& hid) {
    auto mcu = open_nreal_endpoint(hid, 1);
    if (!mcu) return quor::Err{mcu.error()};
    auto imu = ImuDevice::create(hid);
    if (!imu) return quor::Err{imu.error()};  // the MCU device closes with `mcu`
    std::unique_ptr<XrealAir> glasses(new XrealAir(std::move(imu).value(), std::move(mcu->first), mcu->second));
    // An unreadable serial is only printed; the driver is still returned.
    if (auto s = glasses->serial(); !s) detail::print_line("Failed to read Serial " + display_text(s.error()));
    return glasses;
}

// Here the reply is matched by its command id, unlike in the IMU command().
quor::Result<std::vector<std::uint8_t>, Error> XrealAir::run_command(std::uint16_t id,
                                                                    std::span<const std::uint8_t> payload) {
    const auto report = reports::air_mcu_command(id, payload);
    if (!report) return quor::Err{Error::other("Packet serialization failed")};
    if (auto w = mcu_->write(*report); !w) return quor::Err{w.error()};
    std::array<std::uint8_t, 64> buffer{};
    for (int attempt = 0; attempt < max_attempts; ++attempt) {
        auto n = mcu_->read(buffer, mcu_timeout_ms);
        if (!n) return quor::Err{n.error()};
        if (*n == 0) return quor::Err{Error::packet_timeout()};
        auto packet = reports::air_mcu_report(std::span(buffer).first(*n));
        if (!packet) return quor::Err{Error::other("Malformed packet received")};
        if (packet->command == id) return std::move(packet->payload);
        // Kept in arrival order, so a key pressed while a reply is awaited still reaches
        // read_event.
        pending_.push_back(McuPacket{packet->command, std::move(packet->payload)});
    }
    return quor::Err{Error::other("Received too many unrelated packets")};
}

// Takes at most one MCU packet per call. If it is not a key it is dropped, and the call goes on to
// a motion sample.
quor::Result<GlassesEvent, Error> XrealAir::read_event() {
    if (!pending_.empty()) {
        McuPacket packet = std::move(pending_.front());
        pending_.pop_front();
        if (packet.command == key_event) return button_event(packet);
    } else {
        std::array<std::uint8_t, 64> buffer{};
        // A zero wait only polls, so a call without a key press does not hold up the motion
        // samples.
        auto n = mcu_->read(buffer, 0);
        if (!n) return quor::Err{n.error()};
        if (*n > 0) {
            auto report = reports::air_mcu_report(std::span(buffer).first(*n));
            if (!report) return quor::Err{Error::other("Malformed packet received")};
            if (report->command == key_event) return button_event(McuPacket{report->command, std::move(report->payload)});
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
    // The first byte is not part of the text; a reply of one byte leaves empty text.
    const auto text = std::span(*reply).subspan(1);
    if (!detail::is_utf8(text)) return quor::Err{Error::other("Serial number was not utf-8")};
    return detail::to_string(text);
}

quor::Result<GlassesDisplayMode, Error> XrealAir::get_display_mode() {
    auto reply = run_command(0x0007, {});
    if (!reply) return quor::Err{reply.error()};
    if (reply->size() < 2) return quor::Err{Error::other("Unknown display mode")};
    // Several codes fold into one mode: 0x05 reads as Mode0 like 0x01, and 0x09 as Mode3 like
    // 0x0B.
    switch ((*reply)[1]) {
        case 0x01:
        case 0x05: return GlassesDisplayMode::Mode0;
        case 0x03: return GlassesDisplayMode::Mode1;
        case 0x08: return GlassesDisplayMode::Mode2;
        case 0x04:
        case 0x09:
        case 0x0A:
        case 0x0B: return GlassesDisplayMode::Mode3;
        default: return quor::Err{Error::other("Unknown display mode")};
    }
}

quor::Result<void, Error> XrealAir::set_display_mode(GlassesDisplayMode mode) {
    // A value outside the enumerators keeps 0x01, the code of Mode0.
    std::uint8_t code = 0x01;
    switch (mode) {
        case GlassesDisplayMode::Mode0: code = 0x01; break;
        case GlassesDisplayMode::Mode1: code = 0x03; break;
        case GlassesDisplayMode::Mode2: code = 0x08; break;
        case GlassesDisplayMode::Mode3: code = 0x0B; break;
        case GlassesDisplayMode::Mode4: code = 0x09; break;
    }
    const std::array<std::uint8_t, 1> payload{code};
    auto reply = run_command(0x0008, payload);
    if (!reply) return quor::Err{reply.error()};
    // The setting counts as done only when the first reply byte is 0.
    if (reply->empty() || (*reply)[0] != 0) return quor::Err{Error::other("Display mode setting unsuccessful")};
    return {};
}

std::string_view XrealAir::name() const {
    for (const auto& p : products) {
        if (p.model == model_) return p.name;
    }
    return products[0].name;
}

}  // namespace optrik::xreal_air
