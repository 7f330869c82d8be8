// The Nreal Light driver: MCU text protocol with heartbeat and notifications, OV580 calibration
// and motion.
#include "optrik/nreal_light.hpp"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>

#include "calibration.hpp"
#include "optrik/reports.hpp"

namespace optrik::nreal_light {
namespace {

// Drives the glasses through two HID devices: an MCU that exchanges framed text packets, and an
// OV580 that supplies calibration and motion reports. Creation opens both, reads the biases and
// then sends the MCU its start commands. After that, commands wait for their matching reply and
// queue other packets in pending_, while read_event sends the heartbeat, drains that queue or
// polls the MCU, and falls back to a motion sample. The heartbeat has no thread of its own, so
// read_event must be called regularly.
constexpr int reply_timeout_ms = 250;
// Bounds the reports read for one command, so a steady stream of unrelated ones cannot hold it
// forever. With 250 ms per read, the wait stays within about 64 * 250 ms = 16 s.
constexpr int max_attempts = 64;
constexpr auto heartbeat_interval = std::chrono::milliseconds(250);

Packet make(char category, char command, std::string_view data) {
    return Packet{static_cast<std::uint8_t>(category), static_cast<std::uint8_t>(command),
                  std::vector<std::uint8_t>(data.begin(), data.end())};
}

bool data_is(const Packet& packet, std::string_view text) {
    // The four-iterator form also compares lengths, so "UP" matches neither "U" nor "UPX".
    return std::equal(packet.data.begin(), packet.data.end(), text.begin(), text.end(),
                      [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
}

// Unsigned 16-bit hexadecimal with an optional leading plus sign.
std::optional<std::uint16_t> parse_hex_u16(std::span<const std::uint8_t> text) {
    std::size_t i = 0;
    if (!text.empty() && text[0] == '+') i = 1;
    // Rejects empty text and a lone "+".
    if (i == text.size()) return std::nullopt;
    std::uint32_t value = 0;
    for (; i < text.size(); ++i) {
        const std::uint8_t c = text[i];
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10U;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10U;
        else
            return std::nullopt;
        value = value * 16 + digit;
        // Checking after each digit keeps value at or below 0xFFFF before the next multiplication,
        // so 32 bits cannot overflow. "+1F" gives 31, "0001F" gives 31 as well, and "10000" is
        // rejected.
        if (value > 0xFFFF) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

// ---- Packet ----

std::optional<std::array<std::uint8_t, 64>> Packet::serialize() const {
    // The framing takes 19 bytes: 6 before the data, 3 after it, 8 for the checksum and 2 to
    // close. That leaves 64 - 19 = 45, and this check is what keeps put inside the array.
    if (data.size() > 45) return std::nullopt;
    std::array<std::uint8_t, 64> report{};
    std::size_t at = 0;
    const auto put = [&](std::uint8_t byte) { report[at++] = byte; };
    put(0x02);
    put(':');
    put(category);
    put(':');
    put(command);
    put(':');
    for (const auto byte : data) put(byte);
    put(':');
    put('0');
    put(':');
    // Right-aligned in 8 characters, padded with spaces, never zeros.
    std::array<char, 9> crc_text{};
    // The checksum covers everything written so far, from 0x02 through the colon after '0'; for
    // one data byte that is 10 bytes. The ninth character of crc_text only holds snprintf's
    // terminator and is not sent.
    std::snprintf(crc_text.data(), crc_text.size(), "%8x", reports::crc32(std::span(report).first(at)));
    for (std::size_t i = 0; i < 8; ++i) put(static_cast<std::uint8_t>(crc_text[i]));
    put(':');
    put(0x03);
    return report;
}

std::optional<Packet> Packet::parse(std::span<const std::uint8_t> report) {
    // The search for the end byte starts at index 2, so an end byte directly after the start byte
    // has to be turned down here.
    if (report.size() < 2 || report[0] != 0x02 || report[1] == 0x03) return std::nullopt;
    const auto limit = report.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(report.size(), 64));
    const auto end = std::find(report.begin() + 2, limit, std::uint8_t{0x03});
    if (end == limit) return std::nullopt;
    // Leaves out both the start and the end byte, so the colon positions below count from the byte
    // after 0x02.
    const std::span<const std::uint8_t> content(report.begin() + 1, end);
    std::array<std::size_t, 3> colon{};
    std::size_t found = 0;
    for (std::size_t i = 0; i < content.size() && found < 3; ++i) {
        if (content[i] == ':') colon[found++] = i;
    }
    // Category and command must each have at least one character, of which the first is used. For
    // ":5:K:UP:" the colons are at 0, 2 and 4, giving category '5', command 'K' and data "UP".
    if (found < 3 || colon[1] <= colon[0] + 1 || colon[2] <= colon[1] + 1) return std::nullopt;
    Packet packet;
    packet.category = content[colon[0] + 1];
    packet.command = content[colon[1] + 1];
    const auto data_begin = content.begin() + static_cast<std::ptrdiff_t>(colon[2] + 1);
    // Data ends at the next colon, or at the end of the content when there is none; empty data is
    // accepted.
    const auto data_end = std::find(data_begin, content.end(), std::uint8_t{':'});
    packet.data.assign(data_begin, data_end);
    return packet;
}

// ---- Ov580 ----

quor::Result<std::array<std::uint8_t, 128>, Error> Ov580::command(std::uint8_t command,
                                                                  std::uint8_t argument) {
    const std::array<std::uint8_t, 7> report{0x02, command, argument, 0, 0, 0, 0};
    if (auto w = device_->write(report); !w) return quor::Err{w.error()};
    for (int attempt = 0; attempt < max_attempts; ++attempt) {
        std::array<std::uint8_t, 128> buffer{};
        auto n = device_->read(buffer, reply_timeout_ms);
        if (!n) return quor::Err{n.error()};
        if (*n == 0) return quor::Err{Error::packet_timeout()};
        // Replies start with 0x02. Other reports, such as motion samples starting with 0x01, are
        // dropped here rather than queued.
        if (buffer[0] == 0x02) return buffer;
    }
    return quor::Err{Error::other("Couldn't get acknowledgement to command")};
}

// Fetches the calibration in chunks, joins them, cuts the JSON out of the result and stores its
// biases. It has to succeed before read_motion is used, because that method subtracts these biases
// from each sample.
quor::Result<void, Error> Ov580::read_calibration() {
    if (auto r = command(0x19, 0); !r) return quor::Err{r.error()};
    if (auto r = command(0x14, 0); !r) return quor::Err{r.error()};
    std::vector<std::uint8_t> collected;
    for (;;) {
        auto reply = command(0x15, 0);
        if (!reply) return quor::Err{reply.error()};
        // A second byte of 1 announces another chunk; another value ends the transfer, and that
        // reply's contents are not collected.
        if ((*reply)[1] != 1) break;
        const std::size_t length = (*reply)[2];
        // Three header bytes precede the chunk in a 128-byte buffer, so 125 is the most that can
        // be copied without running past it.
        if (length > 125) return quor::Err{Error::other("Invalid calibration chunk length")};
        collected.insert(collected.end(), reply->begin() + 3,
                         reply->begin() + 3 + static_cast<std::ptrdiff_t>(length));
    }

    std::optional<nlohmann::json> config;
    const std::size_t size = collected.size();
    // Keeps size - 5 below from wrapping around, as size is unsigned. With exactly 45 bytes the
    // loop tests only index 40.
    if (size >= 45) {
        for (std::size_t at = 40; at <= size - 5; ++at) {
            // The JSON starts at a '{' that follows two newlines, and the next pair of newlines
            // ends it. The text handed to the parser therefore begins at + 2, on the brace itself.
            if (collected[at] != 0x0A || collected[at + 1] != 0x0A || collected[at + 2] != 0x7B) continue;
            const std::span<const std::uint8_t> rest = std::span(collected).subspan(at + 2);
            if (!detail::is_utf8(rest))
                return quor::Err{Error::other("Invalid glasses config format (no start token)")};
            const std::array<std::uint8_t, 2> end_token{0x0A, 0x0A};
            const auto end = std::search(rest.begin(), rest.end(), end_token.begin(), end_token.end());
            if (end == rest.end())
                return quor::Err{Error::other("Invalid glasses config format (no end token)")};
            // With exceptions switched off, a syntax error comes back as a discarded value, which
            // the next test turns into an Error.
            auto value = nlohmann::json::parse(rest.begin(), end, nullptr, false);
            if (value.is_discarded())
                return quor::Err{Error::other("Invalid glasses config format (JSON parse error)")};
            config = std::move(value);
        }
    }
    if (!config) return quor::Err{Error::other("Invalid glasses config format (no start token)")};
    auto biases = detail::read_biases(*config);
    if (!biases) return quor::Err{biases.error()};
    accel_bias = biases->accel;
    gyro_bias = biases->gyro;
    if (auto r = command(0x19, 1); !r) return quor::Err{r.error()};
    return {};
}

quor::Result<ImuSample, Error> Ov580::read_motion() {
    for (;;) {
        // The fields are read from the whole buffer: a short report reads zeros past its end.
        std::array<std::uint8_t, 128> buffer{};
        auto n = device_->read(buffer, reply_timeout_ms);
        if (!n) return quor::Err{n.error()};
        if (*n == 0) return quor::Err{Error::packet_timeout()};
        // Reports that are not motion samples are skipped. The loop ends with a sample, a read
        // error or a read that times out.
        if (auto sample = reports::light_imu_sample(buffer, accel_bias, gyro_bias)) return *sample;
    }
}

// ---- NrealLight ----

quor::Result<std::unique_ptr<NrealLight>, Error> NrealLight::create() {
    return create([] { return create_hidapi_context(); });
}

quor::Result<std::unique_ptr<NrealLight>, Error> NrealLight::create(const HidContextFactory& new_context) {
    // Failures to get a context or open a device share one kind while the rest of the error is
    // kept. Errors from calibration and the start commands are passed on unchanged.
    const auto as_hid_error = [](Error error) {
        error.kind = ErrorKind::HidApiError;
        return error;
    };
    auto mcu_context = new_context();
    if (!mcu_context) return quor::Err{as_hid_error(mcu_context.error())};
    auto mcu = (*mcu_context)->open_ids(mcu_vendor_id, mcu_product_id);
    if (!mcu) return quor::Err{as_hid_error(mcu.error())};
    auto ov580_context = new_context();
    if (!ov580_context) return quor::Err{as_hid_error(ov580_context.error())};
    auto ov580_device = (*ov580_context)->open_ids(ov580_vendor_id, ov580_product_id);
    if (!ov580_device) return quor::Err{as_hid_error(ov580_device.error())};

    Ov580 ov580(std::move(ov580_device).value());
    // Calibration runs before ov580 is moved into the glasses, so a failure here returns before an
    // NrealLight exists or the MCU has been sent anything.
    if (auto calibrated = ov580.read_calibration(); !calibrated) return quor::Err{calibrated.error()};

    std::unique_ptr<NrealLight> glasses(new NrealLight(std::move(ov580), std::move(mcu).value(),
                                                       std::move(mcu_context).value(),
                                                       std::move(ov580_context).value()));
    // The commands go out one at a time, each waiting for its reply. If one fails, the unique_ptr
    // destroys the half-started object.
    for (const auto& start : {make('@', '3', "1"), make('1', 'L', "1"), make('1', 'N', "1")}) {
        if (auto r = glasses->run_command(start); !r) return quor::Err{r.error()};
    }
    return glasses;
}

// Has three outcomes: a packet, an empty optional when nothing arrived within the timeout, or an
// error for a failed read or malformed report.
quor::Result<std::optional<Packet>, Error> NrealLight::read_packet(int timeout_ms) {
    std::array<std::uint8_t, 64> buffer{};
    auto n = mcu_->read(buffer, timeout_ms);
    if (!n) return quor::Err{n.error()};
    if (*n == 0) return std::optional<Packet>{};
    // Parsing is limited to the bytes received, so the buffer's zero filling is not taken for
    // content.
    auto packet = Packet::parse(std::span(buffer).first(*n));
    if (!packet) return quor::Err{Error::other("Malformed packet received")};
    return std::optional<Packet>{std::move(*packet)};
}

quor::Result<std::vector<std::uint8_t>, Error> NrealLight::run_command(const Packet& packet) {
    const auto report = packet.serialize();
    if (!report) return quor::Err{Error::other("Packet serialization failed")};
    if (auto w = mcu_->write(*report); !w) return quor::Err{w.error()};
    for (int attempt = 0; attempt < max_attempts; ++attempt) {
        auto received = read_packet(reply_timeout_ms);
        if (!received) return quor::Err{received.error()};
        if (!*received) return quor::Err{Error::packet_timeout()};
        Packet& reply = **received;
        // A reply carries the request's command and the next category: a request of '3', 'C' is
        // answered by '4', 'C'.
        if (reply.category == static_cast<std::uint8_t>(packet.category + 1) &&
            reply.command == packet.command) {
            return std::move(reply.data);
        }
        // Notifications that arrive while a command waits are kept in order for read_event, which
        // takes them from the front.
        pending_.push_back(std::move(reply));
    }
    return quor::Err{Error::other("Received too many unrelated packets")};
}

// Gives one event per successful call: a recognised MCU notification if there is one, otherwise a
// motion sample.
quor::Result<GlassesEvent, Error> NrealLight::read_event() {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_heartbeat_ > heartbeat_interval) {
        // One data byte is well under the limit of 45, so serialize returns a value and the
        // dereference below is valid.
        const auto heartbeat = make('@', 'K', "x").serialize();
        if (auto w = mcu_->write(*heartbeat); !w) return quor::Err{w.error()};
        // Updated only after a successful write, so after a failure the next call tries again at
        // once.
        last_heartbeat_ = now;
    }

    std::optional<Packet> packet;
    // Queued packets were received earlier than anything still waiting on the device, so they go
    // first.
    if (!pending_.empty()) {
        packet = std::move(pending_.front());
        pending_.pop_front();
    } else {
        // A zero timeout only polls, so a quiet MCU does not delay the motion read below.
        auto received = read_packet(0);
        if (!received) return quor::Err{received.error()};
        packet = std::move(*received);
    }

    // Other categories, such as a late command reply, and unrecognised notifications are no error;
    // they fall through to the motion read.
    if (packet && packet->category == '5') {
        switch (packet->command) {
            case 'K':
                if (data_is(*packet, "UP")) return GlassesEvent{GlassesButton{0}};
                if (data_is(*packet, "DN")) return GlassesEvent{GlassesButton{1}};
                break;
            case 'L': {
                if (!detail::is_utf8(packet->data))
                    return quor::Err{Error::other("Invalid utf-8 in ambient light msg")};
                // The level is sent as hexadecimal text: "1A" gives 26.
                const auto level = parse_hex_u16(packet->data);
                if (!level) return quor::Err{Error::other("Invalid number in ambient light msg")};
                return GlassesEvent{AmbientLightLevel{*level}};
            }
            case 'P':
                if (data_is(*packet, "near")) return GlassesEvent{ProximityNear{}};
                if (data_is(*packet, "away")) return GlassesEvent{ProximityAway{}};
                break;
            case 'S':
                return GlassesEvent{SyncPulse{}};
            default:
                break;
        }
    }

    auto sample = ov580_.read_motion();
    if (!sample) return quor::Err{sample.error()};
    return GlassesEvent{*sample};
}

quor::Result<std::string, Error> NrealLight::serial() {
    auto reply = run_command(make('3', 'C', "x"));
    if (!reply) return quor::Err{reply.error()};
    if (!detail::is_utf8(*reply)) return quor::Err{Error::other("Serial number was not utf-8")};
    return detail::to_string(*reply);
}

quor::Result<GlassesDisplayMode, Error> NrealLight::get_display_mode() {
    auto reply = run_command(make('3', '3', "x"));
    if (!reply) return quor::Err{reply.error()};
    // An empty reply is legal packet data, so it must be ruled out before the first byte is read.
    if (reply->empty()) return quor::Err{Error::other("Unknown display mode")};
    switch ((*reply)[0]) {
        case '1':
            return GlassesDisplayMode::Mode0;
        case '3':
            return GlassesDisplayMode::Mode1;
        case '2':
            return GlassesDisplayMode::Mode2;
        case '4':
            return GlassesDisplayMode::Mode3;
        default:
            return quor::Err{Error::other("Unknown display mode")};
    }
}

quor::Result<void, Error> NrealLight::set_display_mode(GlassesDisplayMode mode) {
    char code = '1';
    switch (mode) {
        case GlassesDisplayMode::Mode0:
            code = '1';
            break;
        case GlassesDisplayMode::Mode1:
            code = '3';
            break;
        case GlassesDisplayMode::Mode2:
            code = '2';
            break;
        case GlassesDisplayMode::Mode3:
            return quor::Err{Error::other("Display mode not supported")};
        case GlassesDisplayMode::Mode4:
            code = '4';
            break;
    }
    // The view points at a local variable, which is fine because make copies the bytes into the
    // packet.
    auto reply = run_command(make('1', '3', std::string_view(&code, 1)));
    if (!reply) return quor::Err{reply.error()};
    // Success is judged by the reply repeating the requested code, not merely by a reply arriving.
    if (reply->empty() || (*reply)[0] != static_cast<std::uint8_t>(code)) {
        return quor::Err{Error::other("Display mode setting unsuccessful")};
    }
    return {};
}

std::string_view NrealLight::name() const {
    return "Nreal Light";
}

}  // namespace optrik::nreal_light
