// A scripted Nreal Light on fake MCU and OV580 devices: answers the start-up, calibration, serial
// and display-mode commands; tests change its answers.
#pragma once

#include <map>
#include <string>

#include "fake_hid.hpp"
#include "optrik/nreal_light.hpp"

namespace optrik::testing {

using nreal_light::Packet;

inline Bytes text(std::string_view s) {
    return {s.begin(), s.end()};
}

// The gyroscope biases are sums of powers of two and the others whole numbers, so tests can
// compare the decoded floats exactly.
inline const std::string good_json =
    R"({"IMU":{"device_1":{"accel_bias":[1,2,3],"gyro_bias":[0.5,0.25,0.125]}}})";

// The blank line at offset `prefix` is the start token and the one after the JSON the end token.
// With the default of 48 the JSON begins at byte 50.
inline std::string blob_with(std::string_view json, std::size_t prefix = 48) {
    return std::string(prefix, 'p') + "\n\n" + std::string(json) + "\n\ntrailing";
}

// The serialized packet is used unchecked, so `data` must stay within the 45 bytes a packet can
// hold.
inline Bytes packet_report(std::uint8_t category, std::uint8_t command, const Bytes& data) {
    const auto report = Packet{category, command, data}.serialize();
    return Bytes(report->begin(), report->end());
}

// The four ones are the low bytes of the multipliers and divisors. With all raw readings zero, a
// decoded sample shows just the biases, and no division by zero occurs.
inline Bytes light_motion() {
    Bytes b(128, 0);
    b[0] = 0x01;
    b[52] = b[56] = b[80] = b[84] = 1;
    return b;
}

// The device callbacks capture `this`, so a rig must stay at its address for as long as a driver
// may write to its devices.
struct LightRig {
    std::shared_ptr<FakeContext> context = std::make_shared<FakeContext>();
    std::shared_ptr<FakeDeviceState> mcu;
    std::shared_ptr<FakeDeviceState> ov580;
    std::string calibration = blob_with(good_json);
    // Offset of the next calibration byte to hand out. It is not rewound, so one rig serves one
    // calibration read.
    std::size_t sent = 0;
    // Upper limit for one slice; it must fit in the 125 bytes behind the reply's three-byte head.
    std::size_t chunk = 100;
    // Replaces the announced length only; the bytes copied stay the same.
    std::optional<std::uint8_t> forced_chunk_length;
    std::uint8_t display_code = '1';
    std::map<std::uint8_t, std::vector<Bytes>> before_reply;  // keyed by the sent command
    std::vector<Packet> mcu_packets;                          // what the driver sent
    // When false, packets are still recorded but get no reply.
    bool answer = true;

    explicit LightRig(bool with_mcu = true, bool with_ov580 = true) {
        if (with_mcu) mcu = context->add(0x0486, 0x573C, 0);
        if (with_ov580) ov580 = context->add(0x05A9, 0x0680, 0);
        if (ov580) {
            ov580->respond = [this](const Bytes& w) -> std::vector<Bytes> {
                Bytes reply(128, 0);
                reply[0] = 0x02;
                if (w[1] == 0x15) {
                    const std::size_t n = std::min(chunk, calibration.size() - sent);
                    // With nothing left, byte 1 stays 0, which ends the calibration read. A motion
                    // report precedes each reply, so the driver has to skip it while waiting.
                    if (n == 0) return {light_motion(), reply};
                    reply[1] = 1;
                    reply[2] = forced_chunk_length.value_or(static_cast<std::uint8_t>(n));
                    std::copy_n(calibration.begin() + static_cast<std::ptrdiff_t>(sent), n,
                                reply.begin() + 3);
                    sent += n;
                }
                return {light_motion(), reply};
            };
            ov580->stream = [] { return std::optional<Bytes>(light_motion()); };
        }
        if (mcu) {
            mcu->respond = [this](const Bytes& w) -> std::vector<Bytes> {
                const auto sent_packet = Packet::parse(w);
                if (!sent_packet) return {};
                mcu_packets.push_back(*sent_packet);
                // The heartbeat is recorded without a reply.
                if (!answer || sent_packet->command == 'K') return {};
                std::vector<Bytes> out = before_reply[sent_packet->command];
                // Queued notifications are used once; the erase also removes the empty entry that
                // the lookup may have made.
                before_reply.erase(sent_packet->command);
                Bytes data{'0'};
                if (sent_packet->command == 'C') data = text("SN-L");
                // Category '1' stores the new display code, other categories just read it; both
                // get the stored code back.
                if (sent_packet->command == '3' && sent_packet->category == '1')
                    display_code = sent_packet->data[0];
                if (sent_packet->command == '3') data = Bytes{display_code};
                // A reply carries the category one above the request, so '1' is answered by '2'.
                out.push_back(packet_report(static_cast<std::uint8_t>(sent_packet->category + 1),
                                            sent_packet->command, data));
                return out;
            };
        }
    }

    nreal_light::HidContextFactory factory() const {
        return [context = context]() -> quor::Result<std::shared_ptr<HidContext>, Error> {
            return std::shared_ptr<HidContext>(context);
        };
    }

    quor::Result<std::unique_ptr<NrealLight>, Error> create() const { return NrealLight::create(factory()); }
};

}  // namespace optrik::testing
